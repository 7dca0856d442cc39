#pragma once
// The capture commands: `shot_start`, `shot_info`, `bar_state`, `bar_fit`, `bar_act`, and the
// test command `test_do`, registered with the router in one call at start-up.
//
// Threads: the bodies run on command tasks (any thread but the main loop).
#include "base/json.h"
#include "base/result.h"
#include "platform/framework.h"

namespace zav {

// `shot_info`: { keys, dir, recording, recovered }. The recovered count is reported once: it
// is taken and set back to 0.
Json shot_info(platform::Framework& fw);

// Registers the bodies of the capture commands, the hotkey commands and `test_do`. Call once at start-up,
// before pages call.
void register_capture_commands();

}  // namespace zav
