#pragma once
// The floating bar's state: one JSON object (or null) in a process-wide slot, pushed to the
// pages with the event "bar" on every change. The bar page renders it and asks bar_fit
// (capture/bar_window.h) to size and show its window.
//
// Threads: any thread (capture and recording threads, the warning thread, command tasks).
// The slot's mutex is held only to store, replace, empty or copy the state, never while
// emitting or calling the window system.
#include <string_view>

#include "base/json.h"
#include "platform/framework.h"

namespace zav {

// Stores a copy of state (its members sorted by key) and, unless the program is quitting,
// emits "bar" with it to every page. Does not show the window.
void set_bar_state(platform::Framework& fw, const Json& state);

// Empties the slot, emits "bar" with null (also while quitting) and hides the bar window.
void hide_bar(platform::Framework& fw);

// A copy of the stored state, or null when the slot is empty.
Json bar_state_clone();

// True while the slot holds a state.
bool bar_state_present();

// When the stored state is an object, sets member `name` to true in a copy and passes it to
// set_bar_state; any other state is left alone.
void mark_bar_state(platform::Framework& fw, std::string_view name);

// Test only: empties the slot without emitting anything.
void reset_bar_state_for_test();

}  // namespace zav
