#pragma once
// Windows of ours stranded by a change of the screen layout (a monitor turned off or moved): the
// web view windows (the main window, editors and the bar, shown or hidden) and the pinned shots
// that no longer lie mostly on a monitor move onto the nearest one at their size
// (rescued_position). X11 window managers do not do that much themselves.
#include <chrono>

#include "platform/framework.h"

namespace zav {

// One change arrives as several notices, and the window manager makes its own moves first: the
// windows are looked at once the notices have been quiet this long.
inline constexpr std::chrono::milliseconds kLayoutSettle{400};

// The screen-change handler: starts a task that rescues the windows after kLayoutSettle, unless
// a later notice came meanwhile. Nothing in test mode, whose windows live off screen on purpose.
// Main thread.
void on_screen_layout_changed(platform::Framework& fw);

// Moves every window of ours that needs it, now. Any thread but the main one (it waits for the
// main loop's answers).
void rescue_windows(platform::Framework& fw);

}  // namespace zav
