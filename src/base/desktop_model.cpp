#include "base/desktop_model.h"

namespace zav {

std::optional<MonitorInfo> monitor_for_rect(const std::vector<MonitorInfo>& monitors, const Rect& rect) {
    if (monitors.empty()) return std::nullopt;
    std::size_t best = 0;
    std::int64_t best_area = -1;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t a = intersect(monitors[i].rect, rect).area();
        if (a >= best_area) {  // >=: the later monitor wins a tie
            best = i;
            best_area = a;
        }
    }
    return monitors[best];
}

std::optional<MonitorInfo> monitor_at_point(const std::vector<MonitorInfo>& monitors, Point p) {
    for (const auto& m : monitors)
        if (m.rect.contains(p)) return m;
    return std::nullopt;
}

float monitor_scale_in(const std::vector<MonitorInfo>& monitors, std::uint64_t handle) {
    for (const auto& m : monitors)
        if (m.handle == handle) return m.scale;
    return 1.0f;
}

bool window_is_pickable(const WindowCandidate& c) {
    if (!c.visible || c.minimized || c.other_desktop || c.desktop_type || c.click_through) return false;
    if (!c.frame || c.frame->empty()) return false;
    return c.frame->width() > 40 && c.frame->height() > 24;
}

std::vector<WindowInfo> filter_windows(const std::vector<WindowCandidate>& candidates) {
    std::vector<WindowInfo> out;
    for (const auto& c : candidates)
        if (window_is_pickable(c)) out.push_back({*c.frame, c.handle});
    return out;
}

Rect monitor_work_area(const Rect& monitor, const std::optional<Rect>& desktop_work_area) {
    if (!desktop_work_area) return monitor;
    const Rect w = intersect(monitor, *desktop_work_area);
    return w.empty() ? monitor : w;
}

}  // namespace zav
