#include "capture/countdown.h"

#include "platform/desktop.h"

namespace zav {

CountdownGeometry countdown_geometry(const MonitorInfo& monitor) {
    CountdownGeometry g;
    g.diameter = scaled_int(120.0 * monitor.scale);
    const std::int64_t cx = (std::int64_t(monitor.rect.left) + monitor.rect.right) / 2;
    const std::int64_t cy = (std::int64_t(monitor.rect.top) + monitor.rect.bottom) / 2;
    const std::int64_t half = g.diameter / 2;
    auto sat = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    g.window = {sat(cx - half), sat(cy - half), sat(cx + half), sat(cy + half)};
    g.font_px = int(std::int64_t(g.window.height()) * 55 / 100);
    return g;
}

bool run_countdown_loop(const CountdownHooks& hooks) {
    hooks.esc_down();  // an Esc pressed before the countdown does not count
    const auto start = hooks.now();
    int number = kCountdownSeconds;
    hooks.show(number);
    for (;;) {
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(hooks.now() - start).count();
        if (s >= kCountdownSeconds) return true;
        if (kCountdownSeconds - s != number) {
            number = int(kCountdownSeconds - s);
            hooks.show(number);
        }
        hooks.pump();
        if (hooks.esc_down()) return false;
        hooks.sleep(kCountdownTick);
    }
}

bool show_countdown(const MonitorInfo& monitor) { return platform::desktop().show_countdown(monitor); }

}  // namespace zav
