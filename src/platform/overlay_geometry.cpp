/*
 * Computes the border and countdown rectangles and runs the countdown through caller-supplied
 * hooks, so the loop itself touches no window or clock.
 */
#include "platform/overlay_geometry.h"

#include <algorithm>

namespace zav {

// std::max(2.0, v) keeps 2 for a NaN scale.
int border_thickness(float scale) { return scaled_int(std::max(2.0, 3.0 * double(scale))); }

Rect border_outer_rect(const Rect& rect, int t) {
    const Rect up_left = offset_rect(rect, -std::int64_t(t), -std::int64_t(t));
    const Rect down_right = offset_rect(rect, t, t);
    return {up_left.left, up_left.top, down_right.right, down_right.bottom};
}

// The side bars run between the top and bottom ones, so no corner is covered twice: at 100 x 50
// with t = 3 they span y 3 to 47.
std::array<Rect, 4> border_frame_rects(int width, int height, int t) {
    return {Rect{0, 0, width, t}, Rect{0, height - t, width, height}, Rect{0, t, t, height - t},
            Rect{width - t, t, width, height - t}};
}

CountdownGeometry countdown_geometry(const MonitorInfo& monitor) {
    CountdownGeometry g;
    g.diameter = scaled_int(120.0 * monitor.scale);
    const std::int64_t cx = (std::int64_t(monitor.rect.left) + monitor.rect.right) / 2;
    const std::int64_t cy = (std::int64_t(monitor.rect.top) + monitor.rect.bottom) / 2;
    // Halving truncates: at scale 1.125 the diameter is 135, half is 67, the window is 134 wide
    // and font_px is 73.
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
        // The number follows the clock, so a long stall can skip one.
        if (kCountdownSeconds - s != number) {
            number = int(kCountdownSeconds - s);
            hooks.show(number);
        }
        // Events are pumped first so that esc_down() can see a key that just arrived.
        hooks.pump();
        if (hooks.esc_down()) return false;
        hooks.sleep(kCountdownTick);
    }
}

}  // namespace zav
