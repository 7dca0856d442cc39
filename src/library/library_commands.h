#pragma once
// The library and folder commands: `lib_list` (the reconciled library), `lib_act` (open, copy,
// draw, folder or trash one item), `dir_open` (open the capture folder) and `dir_pick` (choose
// another capture folder with the desktop's folder dialog), registered with the router in one
// call at start-up.
//
// Threads: every body runs on a command task (any thread but the main loop); `dir_pick` blocks
// its task while the dialog is open.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/framework.h"

namespace zav {

// Carries out one act on the item of that id. Errors: "gone" when there is no such row or its
// file has vanished (the row and thumbnail are then deleted and "lib-del" is emitted), "act"
// for an unknown act or "draw" on a video, else the failing step's text.
Status lib_act(platform::Framework& fw, std::int64_t id, std::string_view act);

// Creates the capture folder when missing and opens it with the desktop's file manager; in
// test mode logs "open-dir <folder>" instead. Never fails.
void dir_open();

// Shows the folder dialog over the window of owner_label; a chosen folder is stored as the
// `app` setting `dir` (apply_settings) and answered, none when nothing was chosen.
std::optional<std::string> dir_pick(platform::Framework& fw, std::string_view owner_label);

// Registers the bodies of `lib_list`, `lib_act`, `dir_open` and `dir_pick`. Call once at
// start-up, before pages call.
void register_library_commands();

}  // namespace zav
