#include "capture/bar_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "capture/bar_state.h"
#include "shell/test_mode.h"
#include "shell/window_events.h"

namespace zav {
namespace {

constexpr int kOffscreen = -20000;

// ceil(v) as an integer: NaN gives 0 and values beyond the 32-bit range saturate.
std::int64_t ceil_size(double v) {
    if (std::isnan(v)) return 0;
    return scaled_int(std::ceil(v));
}

int clamp_int(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

std::optional<BarPlacement> place_bar(const Rect& area, const std::vector<MonitorInfo>& monitors, Point cursor,
                                      double css_w, double css_h, double view_scale, bool offscreen) {
    if (monitors.empty()) return std::nullopt;
    Rect r = area;
    std::optional<MonitorInfo> mon;
    if (r.empty()) {
        // Nothing captured yet (an error before the first shot): the cursor's monitor stands
        // in for the area, so the bar is still shown where the user looks.
        mon = monitor_at_point(monitors, cursor);
        if (!mon) mon = monitors.front();
        r = mon->rect;
    } else {
        mon = monitor_for_rect(monitors, r);
    }
    const Rect& m_rect = mon->rect;
    const double s = std::isfinite(mon->scale) && mon->scale > 0 ? mon->scale : 1.0;
    const double vs = std::isfinite(view_scale) && view_scale > 0 ? view_scale : s;

    // A page cannot ask for more than its monitor, nor for nothing at all.
    const std::int64_t W = std::clamp<std::int64_t>(ceil_size(css_w * vs), 1, std::max<std::int64_t>(1, m_rect.width()));
    const std::int64_t H = std::clamp<std::int64_t>(ceil_size(css_h * vs), 1, std::max<std::int64_t>(1, m_rect.height()));
    const std::int64_t m = scaled_int(10 * s);

    std::int64_t x = std::int64_t(r.right) - W;
    std::int64_t y = std::int64_t(r.bottom) + m;
    if (std::int64_t(r.bottom) + m + H > std::int64_t(m_rect.bottom) - m) {
        y = std::int64_t(r.top) - H - m;
        if (y < std::int64_t(m_rect.top) + m) {
            x = (std::int64_t(r.right) - W + r.left) / 2;
            y = std::int64_t(m_rect.bottom) - H - scaled_int(64 * s);
        }
    }
    x = std::min(x, std::max(std::int64_t(m_rect.left) + m, std::int64_t(m_rect.right) - W - m));
    x = std::max(x, std::int64_t(m_rect.left) + m);

    BarPlacement p{clamp_int(x), clamp_int(y), clamp_int(W), clamp_int(H)};
    if (offscreen) p.x = p.y = kOffscreen;
    return p;
}

void bar_fit(platform::Framework& fw, const Rect& area, float css_w, float css_h) {
    auto win = fw.window("bar");
    if (!win) return;
    // A late measurement after hide_bar never shows the bar again.
    if (!bar_state_present()) return;
    if (quitting()) return;
    auto placement = place_bar(area, list_monitors(), cursor_position(), css_w, css_h, win->scale_factor(), test_mode());
    if (!placement) return;
    win->set_capture_excluded(true);
    win->set_always_on_top(true);
    win->set_skip_taskbar(true);
    win->set_size(placement->w, placement->h);
    win->set_position(placement->x, placement->y);
    win->show_without_focus();
}

}  // namespace zav
