#pragma once
// The hotkey page's commands: `key_set` changes one hotkey in the settings and registers all
// of them again; `key_pause` releases every hotkey while the page waits for a new key press
// and registers them again afterwards.
//
// Threads: any thread but the main loop (the bodies run on command tasks).
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/framework.h"

namespace zav {

// Sets hotkey `id` to `accel` (the empty text switches it off), saves the settings, runs a
// registration pass and answers the new list. Fails with "bad", changing nothing, when id is
// not one of the four or a non-empty accel does not parse.
Result<Json> key_set(platform::Framework& fw, std::string_view id, std::string_view accel);

// on true: a pass that only unregisters; on false: a normal pass.
void key_pause(platform::Framework& fw, bool on);

// Registers the bodies of `key_set` and `key_pause` with the router. Call once at start-up,
// before pages call.
void register_hotkey_commands();

}  // namespace zav
