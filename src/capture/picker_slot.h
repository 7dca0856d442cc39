#pragma once
// The test picker slot: in test mode a running picker parks its state here, and the test
// command plays the user through the functions below. Every function may be called from any
// thread; each holds the slot's mutex only while it acts.
#include <chrono>
#include <memory>

#include "base/result.h"
#include "platform/picker_model.h"

namespace zav {

// True while a picker waits in the slot.
bool test_picker_open();

// Acts on the waiting picker as the user would; fail with "khong co man chon" when none waits.
Status test_picker_down(Point p);   // pointer to p; in region mode a drag starts at p
Status test_picker_move(Point p);   // pointer to p
Status test_picker_up(Point p);     // the picker's own pointer-up at p
Status test_picker_esc();           // the pick ends as cancelled

// The test-mode body of pick_area: parks the state in the slot (dropping any stale one), then
// polls it up to `waits` times every `interval`; answers the first result that is set, or
// cancel when none came. The slot is empty again when it returns. Blocks the calling thread.
PickResult pick_via_test_slot(std::unique_ptr<PickerState> state, int waits = 600,
                              std::chrono::milliseconds interval = std::chrono::milliseconds(50));

}  // namespace zav
