#pragma once
// The synthetic desktop of test mode: two fixed monitors, two fixed windows, the cursor at
// (2000, 100) and a computed test screen, so automated tests run the whole capture road without
// a real screen. Any thread.
#include <cstdint>
#include <memory>

#include "platform/desktop.h"

namespace zav {

// The synthetic screen's colour at (x, y) as alpha << 24 | red << 16 | green << 8 | blue.
std::uint32_t test_pixel(int x, int y);

// Fills a w x h BGRA buffer (w * h * 4 bytes) with test_pixel from (left, top).
void fill_test_pixels(std::uint8_t* out, int left, int top, int w, int h);

std::vector<MonitorInfo> synthetic_monitors();
std::vector<WindowInfo> synthetic_windows();
inline constexpr Point kSyntheticCursor{2000, 100};

// The synthetic desktop. Window handles of 1000 and above, which are real windows of the
// program, are looked up in `fallback` (may be null). The picker waits in the test picker
// slot, the countdown waits 60 ms, and no border window is made.
std::unique_ptr<platform::Desktop> make_synthetic_desktop(std::unique_ptr<platform::Desktop> fallback);

}  // namespace zav
