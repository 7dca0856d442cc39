#pragma once
// Placing the floating bar window: sized in physical pixels from the page's measurement, put
// next to the last captured area on the monitor that overlaps it most, shown without taking
// the focus, kept above and off the taskbar, and marked as excluded from capture.
//
// Threads: any thread (bar_fit runs on a command task; the window calls marshal themselves).
#include <optional>

#include "base/desktop_model.h"
#include "base/rect.h"
#include "platform/framework.h"

namespace zav {

struct BarPlacement {
    int x = 0, y = 0;
    int w = 0, h = 0;
    bool operator==(const BarPlacement&) const = default;
};

// The geometry of the bar for a page that needs css_w x css_h CSS pixels:
//   area      the last captured area; when empty (nothing captured yet) the cursor monitor
//             stands in for it, so the bar still lands on a screen;
//   monitors  the current monitor list; the bar goes on the one of largest overlap with area;
//   cursor    the pointer, for an empty area;
//   recording a recording runs: a bar that would have to sit over the recorded area goes to
//             another monitor that the area does not touch, when there is one;
//   offscreen test mode: the bar goes to (-20000, -20000).
// Size: ceil(css * s) per side with s the monitor's scale (the scale the page is drawn at),
// NaN as 0, then clamped to 1 .. the monitor's size. Margin m = trunc(10 * s). Below the area,
// right edges aligned; above it when there is no room below; else centred under the area near
// the monitor's bottom (trunc(64 * s) up). x is kept within the monitor's margins. None
// without monitors.
std::optional<BarPlacement> place_bar(const Rect& area, const std::vector<MonitorInfo>& monitors, Point cursor,
                                      double css_w, double css_h, bool recording, bool offscreen);

// The command body of `bar_fit`: does nothing when there is no bar window, no bar state or
// the program is quitting; otherwise places the bar beside `area` and shows it without focus.
void bar_fit(platform::Framework& fw, const Rect& area, float css_w, float css_h);

}  // namespace zav
