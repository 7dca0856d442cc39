#pragma once
// The desktop as data: monitors and pickable top-level windows, and the geometry rules that
// work on given lists. The queries that ask the desktop itself are beside the desktop seam
// (platform/desktop.h). Every function here is pure and may be called from any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/captured_image.h"
#include "base/rect.h"
#include "base/result.h"

namespace zav {

struct MonitorInfo {
    Rect rect;                // the monitor's full rectangle on the virtual screen
    std::uint64_t handle = 0; // stable for the life of the monitor list; never 0 for a real one
    float scale = 1.0f;       // effective DPI / 96
    Rect work;                // the work area: rect minus panels; the whole rect without a WM
    bool primary = false;     // the system's primary monitor; exactly one in a non-empty list
};

struct WindowInfo {
    Rect rect;                // the visible frame bounds
    std::uint64_t handle = 0; // the top-level (frame) window id
};

// --- Geometry over given lists (pure) ----------------------------------------------------------

// The monitor whose overlap with rect is largest; on equal areas the later one wins, so with no
// overlap at all the last monitor is answered. None for an empty list.
std::optional<MonitorInfo> monitor_for_rect(const std::vector<MonitorInfo>& monitors, const Rect& rect);

// The first monitor that contains p; none when no monitor does.
std::optional<MonitorInfo> monitor_at_point(const std::vector<MonitorInfo>& monitors, Point p);

// The scale of the monitor with that handle in the list; 1.0 when it is not there.
float monitor_scale_in(const std::vector<MonitorInfo>& monitors, std::uint64_t handle);

// Where a window of ours goes after the monitors changed under it: none while at least half of
// it lies on the monitors, or for an empty window or list (it stays where it is). Otherwise the
// nearest monitor takes it, at its size: the one it overlaps most, else the one at the smallest
// distance (the earlier one on a tie); the window moves as little as brings it inside that
// monitor's work area, and to the work area's left or top edge along a side where it is larger.
std::optional<Point> rescued_position(const Rect& window, const std::vector<MonitorInfo>& monitors);

// --- Window filter -----------------------------------------------------------------------------

// What a back end knows about one top-level window, top of the Z order first.
struct WindowCandidate {
    std::uint64_t handle = 0;
    bool visible = true;         // mapped and viewable
    bool minimized = false;      // iconified / _NET_WM_STATE_HIDDEN
    bool other_desktop = false;  // on a virtual desktop that is not the current one
    bool desktop_type = false;   // the desktop window itself (_NET_WM_WINDOW_TYPE_DESKTOP)
    bool click_through = false;  // an empty input shape: the mouse passes through it
    std::optional<Rect> frame;   // the visible frame bounds, none when unknown
};

// A window is pickable when it is visible, not minimised, on the current desktop, not the
// desktop, not click-through, and its frame is wider than 40 and higher than 24 pixels.
bool window_is_pickable(const WindowCandidate& c);

// The pickable candidates, in the given order.
std::vector<WindowInfo> filter_windows(const std::vector<WindowCandidate>& candidates);

// Work area of a monitor: its rectangle intersected with the desktop's work area; the whole
// monitor when there is no work area or the two do not overlap.
Rect monitor_work_area(const Rect& monitor, const std::optional<Rect>& desktop_work_area);

}  // namespace zav
