#pragma once
// The geometry and timing the desktop back end's overlays share with their portable callers:
// the recording border's frame and the 3-2-1 countdown's disc and loop. Pure code: the windows
// themselves belong to the back end. Any thread unless a comment says otherwise.
#include <array>
#include <chrono>
#include <functional>

#include "base/desktop_model.h"
#include "base/rect.h"

namespace zav {

// --- Recording border --------------------------------------------------------------------------

// Frame thickness: max(3 * scale, 2) truncated: 3 at 1.0, 4 at 1.5, 6 at 2.0, 2 at 0.5.
int border_thickness(float scale);

// The frame window's rectangle: rect widened by t on every side (saturating).
Rect border_outer_rect(const Rect& rect, int t);

// The four bars of the frame in window coordinates of a W x H window: top, bottom, left, right.
std::array<Rect, 4> border_frame_rects(int width, int height, int t);

// --- Countdown ---------------------------------------------------------------------------------

inline constexpr int kCountdownSeconds = 3;
inline constexpr std::chrono::milliseconds kCountdownTick{15};

struct CountdownGeometry {
    int diameter = 0;  // 120 * scale, truncated
    Rect window;       // the disc's square, centred on the monitor
    int font_px = 0;   // character height: 55 % of the disc
};

CountdownGeometry countdown_geometry(const MonitorInfo& monitor);

// What the countdown loop needs from its window and clock.
struct CountdownHooks {
    std::function<std::chrono::milliseconds()> now;  // a monotonic clock
    std::function<bool()> esc_down;                  // Esc is down (or was pressed since last asked)
    std::function<void(int)> show;                   // paint this number
    std::function<void()> pump;                      // handle the window's pending events
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Runs the countdown: asks esc_down once and ignores it (an Esc pressed before does not count),
// then shows 3, 2, 1 over whole seconds; answers true when the seconds ran out and false as soon
// as Esc is seen. Calling thread.
bool run_countdown_loop(const CountdownHooks& hooks);

}  // namespace zav
