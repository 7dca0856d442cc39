#pragma once
// Clicks of a recording: the click handed in by the test command. The real pointer buttons
// come through platform/pointer_buttons.h.
//
// Threads: record_click and push_test_click may be called from any thread.
#include <cstdint>

namespace zav {

// When a recording is published, stores (x, y), pixels relative to the recorded area's top-left
// corner, as its pending click, replacing one not taken yet; otherwise does nothing. Takes the
// slot's lock, then the click lock.
void record_click(std::int32_t x, std::int32_t y);

// The "click" act of the test command: the same as record_click.
void push_test_click(int x, int y);

}  // namespace zav
