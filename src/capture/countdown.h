#pragma once
// The 3-2-1 countdown before a shot or a recording: a red disc in the middle of a monitor, Esc
// cancels. The loop and the geometry are portable; the desktop back end supplies the window.
#include <chrono>
#include <functional>

#include "capture/desktop_model.h"
#include "capture/rect.h"

namespace zav {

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

// Shows the countdown on that monitor and blocks the calling thread for up to about three
// seconds: true when it ran out (or no window could be made), false when the user pressed Esc.
// In test mode it only waits 60 ms and answers true.
bool show_countdown(const MonitorInfo& monitor);

}  // namespace zav
