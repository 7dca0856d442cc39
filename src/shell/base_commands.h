#pragma once
// The eight base commands every page needs from the shell: core_info, ui_ready, settings_get,
// settings_set, i18n_get, win_action, open_data_dir and quit_app. They run on the event-loop
// thread inside the router call and never fail once their arguments are read.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/router.h"
#include "shell/settings.h"

namespace zav {

// The bodies of the eight base commands, by name; the router registers them at its start.
std::vector<std::pair<std::string_view, CommandBody>> base_command_bodies();

// Keeps the command line (program path included) for the commands that read it. Called once by
// the run routine before the loop starts; any thread.
void set_command_line(std::vector<std::string> args);
// A copy of the command line kept by set_command_line (empty before). Any thread.
std::vector<std::string> command_line();

// The rest of the first argument that begins with "--page=" (possibly empty); none when no
// argument begins so. Pure.
std::optional<std::string> start_page_from_args(const std::vector<std::string>& args);

}  // namespace zav
