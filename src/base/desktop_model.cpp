#include "base/desktop_model.h"

#include <algorithm>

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

namespace {

// The pixels of window that lie on at least one of the monitors (which may overlap each other):
// the window cut into cells along every monitor edge, each cell on or off as a whole.
std::int64_t covered_area(const Rect& window, const std::vector<MonitorInfo>& monitors) {
    std::vector<Rect> parts;
    std::vector<int> xs{window.left, window.right}, ys{window.top, window.bottom};
    for (const auto& m : monitors) {
        const Rect r = intersect(m.rect, window);
        if (r.empty()) continue;
        parts.push_back(r);
        xs.insert(xs.end(), {r.left, r.right});
        ys.insert(ys.end(), {r.top, r.bottom});
    }
    std::ranges::sort(xs);
    std::ranges::sort(ys);
    std::int64_t covered = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const Rect cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
            if (cell.empty()) continue;
            const Point corner{cell.left, cell.top};
            if (std::ranges::any_of(parts, [&](const Rect& r) { return r.contains(corner); })) covered += cell.area();
        }
    }
    return covered;
}

// The gap between two rectangles along one axis; 0 when their spans overlap.
std::int64_t gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>({0, b0 - a1, a0 - b1});
}

// The start that keeps a span of length len inside [lo, hi), moved as little as possible; lo
// when the span is longer than that.
std::int64_t fit_span(std::int64_t start, std::int64_t len, std::int64_t lo, std::int64_t hi) {
    if (len >= hi - lo) return lo;
    return std::clamp(start, lo, hi - len);
}

}  // namespace

std::optional<Point> rescued_position(const Rect& window, const std::vector<MonitorInfo>& monitors) {
    if (window.empty() || monitors.empty()) return std::nullopt;
    if (covered_area(window, monitors) * 2 >= window.area()) return std::nullopt;
    const MonitorInfo* nearest = nullptr;
    double best_distance = 0;  // squared; a double, as a 32-bit gap squared overflows 64 bits
    std::int64_t best_overlap = 0;
    for (const auto& m : monitors) {
        const double dx = double(gap(window.left, window.right, m.rect.left, m.rect.right));
        const double dy = double(gap(window.top, window.bottom, m.rect.top, m.rect.bottom));
        const double distance = dx * dx + dy * dy;
        const std::int64_t overlap = intersect(window, m.rect).area();
        if (!nearest || distance < best_distance || (distance == best_distance && overlap > best_overlap)) {
            nearest = &m;
            best_distance = distance;
            best_overlap = overlap;
        }
    }
    const Rect area = nearest->work.empty() ? nearest->rect : nearest->work;
    const auto x = fit_span(window.left, window.width(), area.left, area.right);
    const auto y = fit_span(window.top, window.height(), area.top, area.bottom);
    return Point{int(x), int(y)};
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
