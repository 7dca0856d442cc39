#pragma once
// The 3-2-1 countdown before a shot or a recording: a red disc in the middle of a monitor, Esc
// cancels. The loop and the geometry are portable (platform/overlay_geometry.h); the desktop
// back end supplies the window.
#include "base/desktop_model.h"
#include "platform/overlay_geometry.h"

namespace zav {

// Shows the countdown on that monitor and blocks the calling thread for up to about three
// seconds: true when it ran out (or no window could be made), false when the user pressed Esc.
// In test mode it only waits 60 ms and answers true.
bool show_countdown(const MonitorInfo& monitor);

}  // namespace zav
