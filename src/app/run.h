#pragma once
// The program entry's run routine: notes --hidden, assembles the framework application in its
// fixed order, builds the configuration on an 8 MiB-stack thread and runs the event loop.
#include <chrono>
#include <string>
#include <vector>

#include "platform/framework.h"

namespace zav {

// Main thread, once. Returns the process's exit code when the loop has ended.
int run(int argc, char** argv);

// True when one argument (the program path included) equals "--hidden" byte for byte. Pure.
bool has_hidden_arg(const std::vector<std::string>& args);

// The application spec in the run routine's order: single instance (outside test mode),
// autostart with "--hidden", the shortcut handler, the "shot" scheme, set-up, the window-event
// handler and the IPC router. Any thread.
platform::AppSpec make_app_spec(const std::vector<std::string>& args, bool hidden_arg);

// Runs generate_context on a new thread whose stack is kConfigStackBytes and waits for it.
// Ends the process with a message when the thread cannot be created, and with exit code 101
// when the build fails.
platform::AppConfig build_config_on_large_stack();

inline constexpr std::size_t kConfigStackBytes = 8'388'608;

// After the event loop has ended: waits (at most kSettingsFlushWait) for the pending settings
// save, then closes the database. Main thread, once.
void finish_at_exit();
inline constexpr std::chrono::milliseconds kSettingsFlushWait{5000};

}  // namespace zav
