#pragma once
// Placement of the main window and its first show: sized and centred on the monitor under the
// pointer, hidden until its page is ready.
#include <atomic>

#include "platform/framework.h"

namespace zav {

// True when the program started hidden (--hidden or the setting start_hidden).
std::atomic<bool>& start_hidden_flag();

// Sizes and centres "main" on the work area of the monitor under the pointer. Main thread.
void size_and_center_main(platform::Framework& fw);

// Starts the warm-up thread (shows main after its fallback delay unless hidden, and creates the
// configured windows not created at start). Main thread, once.
void start_warmup_thread(platform::Framework& fw);

}  // namespace zav
