#pragma once
// Size and position of the main window at start: pure functions of the monitor's work area, its
// scale and the configured base and minimum sizes, so that every case can be computed without a
// desktop. Any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/rect.h"

namespace zav {

// Minimum size used when the configuration entry of "main" has none (logical pixels).
inline constexpr int kDefaultMinWidth = 720;
inline constexpr int kDefaultMinHeight = 480;

// One monitor as the placement sees it: physical pixels of the virtual screen.
struct PlacementMonitor {
    Rect rect;       // the whole monitor
    Rect work_area;  // the monitor without panels and docks
    double scale = 1.0;
    bool primary = false;
};

// What the placement reads from the desktop: the pointer (none when it cannot be read) and the
// monitors in the system's order.
struct PlacementDesktop {
    std::optional<Point> pointer;
    std::vector<PlacementMonitor> monitors;
};

// The monitor that holds the pointer; else the primary one; else none. A back end marks one
// monitor primary: XRandR's primary output, or the one at the origin when none is set.
std::optional<PlacementMonitor> monitor_for_placement(const PlacementDesktop& desktop);

struct MainSize {
    int width = 0;  // logical
    int height = 0;
    int min_width = 0;  // logical; never larger than the chosen size
    int min_height = 0;
    std::uint32_t physical_width = 0;  // width × scale, truncated; 0 for a negative product
    std::uint32_t physical_height = 0;
    std::uint32_t physical_min_width = 0;  // the minimum × scale, truncated the same way
    std::uint32_t physical_min_height = 0;
};

// The main window's size on a work area of work_w × work_h physical pixels at that scale:
// 72 % of the logical width and 80 % of the logical height, each kept between the base size and
// max(base, 1680 × 1040) and then capped at 94 % of the work area.
MainSize main_window_size(int work_w, int work_h, double scale, int base_w, int base_h, int min_w, int min_h);

// The top-left corner (physical) that centres an outer frame of outer_w × outer_h on the work
// area; the top edge is never above the work area's top.
Point centred_position(const Rect& work_area, int outer_w, int outer_h);

}  // namespace zav
