#include "capture/bar_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "base/test_mode.h"
#include "capture/bar_state.h"
#include "platform/desktop.h"
#include "shell/exit_seam.h"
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

double usable_scale(float scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

// The bar's physical size on a monitor: the page's CSS size at that monitor's scale.
std::pair<std::int64_t, std::int64_t> bar_size(const MonitorInfo& mon, double css_w, double css_h) {
    const double s = usable_scale(mon.scale);
    // A page cannot ask for more than its monitor, nor for nothing at all.
    const std::int64_t W = std::clamp<std::int64_t>(ceil_size(css_w * s), 1, std::max<std::int64_t>(1, mon.rect.width()));
    const std::int64_t H = std::clamp<std::int64_t>(ceil_size(css_h * s), 1, std::max<std::int64_t>(1, mon.rect.height()));
    return {W, H};
}

// A monitor the area does not touch, for a recording's bar: the cursor's when it qualifies,
// else the first such in the list.
std::optional<MonitorInfo> free_monitor(const std::vector<MonitorInfo>& monitors, const Rect& area, Point cursor) {
    auto free = [&](const MonitorInfo& m) { return intersect(m.rect, area).empty(); };
    if (auto at = monitor_at_point(monitors, cursor); at && free(*at)) return at;
    for (const auto& m : monitors)
        if (free(m)) return m;
    return std::nullopt;
}

}  // namespace

std::optional<BarPlacement> place_bar(const Rect& area, const std::vector<MonitorInfo>& monitors, Point cursor,
                                      double css_w, double css_h, bool recording, bool offscreen) {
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
    auto [W, H] = bar_size(*mon, css_w, css_h);
    double s = usable_scale(mon->scale);
    std::int64_t m = scaled_int(10 * s);

    std::int64_t x = std::int64_t(r.right) - W;
    std::int64_t y = std::int64_t(r.bottom) + m;
    if (std::int64_t(r.bottom) + m + H > std::int64_t(mon->rect.bottom) - m) {
        y = std::int64_t(r.top) - H - m;
        if (y < std::int64_t(mon->rect.top) + m) {
            // No room beside the area. A recording would film a bar laid over it, so the bar
            // moves to a monitor the recording does not see, centred near its bottom.
            if (auto other = recording && !area.empty() ? free_monitor(monitors, area, cursor) : std::nullopt) {
                mon = other;
                r = other->rect;
                std::tie(W, H) = bar_size(*mon, css_w, css_h);
                s = usable_scale(mon->scale);
                m = scaled_int(10 * s);
            }
            x = (std::int64_t(r.right) - W + r.left) / 2;
            y = std::int64_t(mon->rect.bottom) - H - scaled_int(64 * s);
        }
    }
    const Rect& m_rect = mon->rect;
    x = std::min(x, std::max(std::int64_t(m_rect.left) + m, std::int64_t(m_rect.right) - W - m));
    x = std::max(x, std::int64_t(m_rect.left) + m);

    BarPlacement p{clamp_int(x), clamp_int(y), clamp_int(W), clamp_int(H)};
    // Beside an area whose monitor is gone the bar would be out of reach: onto the nearest one.
    if (auto on = rescued_position(Rect{p.x, p.y, clamp_int(x + W), clamp_int(y + H)}, monitors)) {
        p.x = on->x;
        p.y = on->y;
    }
    if (offscreen) p.x = p.y = kOffscreen;
    return p;
}

void bar_fit(platform::Framework& fw, const Rect& area, float css_w, float css_h) {
    auto win = fw.window("bar");
    if (!win) return;
    // A late measurement after hide_bar never shows the bar again.
    if (!bar_state_present()) return;
    if (quitting()) return;
    auto placement = place_bar(area, list_monitors(), cursor_position(), css_w, css_h, recording_running(), test_mode());
    if (!placement) return;
    win->set_capture_excluded(true);
    win->set_always_on_top(true);
    win->set_skip_taskbar(true);
    win->set_size(placement->w, placement->h);
    win->set_position(placement->x, placement->y);
    win->show_without_focus();
}

}  // namespace zav
