#pragma once
// Bringing the main window forward, and the single-instance callback that does it for a later
// launch.
#include <atomic>
#include <string>
#include <vector>

#include "platform/framework.h"

namespace zav {

// True once the main window has been shown at least once; only ever goes from false to true.
std::atomic<bool>& main_shown();

// Finds the window "main" (nothing happens without one), sets main_shown, then un-minimizes,
// shows and focuses it; a failing step does not stop the next. Ignores the start-hidden flag.
// Any thread.
void show_main_window(platform::Framework& fw);

// The single-instance callback: a later launch brings the main window forward; its arguments
// and working folder are ignored. Main thread.
void on_second_instance(platform::Framework& fw, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace zav
