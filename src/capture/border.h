#pragma once
// The red frame drawn just outside a recorded rectangle. It lives on a thread of its own for
// the whole recording, never takes the focus and lets the mouse through.
#include <array>
#include <memory>

#include "capture/rect.h"
#include "platform/desktop.h"

namespace zav {

// Frame thickness: max(3 * scale, 2) truncated: 3 at 1.0, 4 at 1.5, 6 at 2.0, 2 at 0.5.
int border_thickness(float scale);

// The frame window's rectangle: rect widened by t on every side (saturating).
Rect border_outer_rect(const Rect& rect, int t);

// The four bars of the frame in window coordinates of a W x H window: top, bottom, left, right.
std::array<Rect, 4> border_frame_rects(int width, int height, int t);

// Starts the border thread for rect on a monitor of that scale and waits until its window
// exists. Answers null when no window could be made (the recording goes on without one) and in
// test mode. Any thread; the returned handle may be closed from any thread.
std::unique_ptr<platform::BorderWindow> start_border(const Rect& rect, float scale);

}  // namespace zav
