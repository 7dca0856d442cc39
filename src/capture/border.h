#pragma once
// The red frame drawn just outside a recorded rectangle. It lives on a thread of its own for
// the whole recording, never takes the focus and lets the mouse through. Its geometry is in
// platform/overlay_geometry.h.
#include <memory>

#include "base/rect.h"
#include "platform/desktop.h"
#include "platform/overlay_geometry.h"

namespace zav {

// Starts the border thread for rect on a monitor of that scale and waits until its window
// exists. Answers null when no window could be made (the recording goes on without one) and in
// test mode. Any thread; the returned handle may be closed from any thread.
std::unique_ptr<platform::BorderWindow> start_border(const Rect& rect, float scale);

}  // namespace zav
