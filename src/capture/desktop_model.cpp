/*
 * Answers questions about monitors, windows and the pointer in two layers. Thin wrappers ask the
 * process-wide desktop and tidy its answers; the other functions work on lists and rectangles
 * handed to them, so they need no live desktop. monitor_scale and monitor_under_pointer join the
 * two by fetching a fresh monitor list and searching it.
 */
#include "capture/desktop_model.h"

#include "platform/desktop.h"

namespace zav {

std::vector<MonitorInfo> list_monitors() { return platform::desktop().list_monitors(); }

std::vector<WindowInfo> list_windows() { return platform::desktop().list_windows(); }

Point cursor_position() { return platform::desktop().cursor_position(); }

Result<ImagePtr> grab_screen_rect(const Rect& rect) {
    // The size check comes first, so that no back end sees an empty or absurd rectangle.
    auto bytes = image_byte_size(rect.width(), rect.height());
    if (!bytes) return std::unexpected(bytes.error());
    return platform::desktop().grab(rect);
}

void activate_window(std::uint64_t handle) { platform::desktop().activate_window(handle); }

std::optional<Rect> window_frame_rect(std::uint64_t handle) {
    auto r = platform::desktop().window_frame_rect(handle);
    // An empty frame counts as no frame, so callers have one case to test.
    if (r && r->empty()) return std::nullopt;
    return r;
}

float monitor_scale(std::uint64_t handle) { return monitor_scale_in(list_monitors(), handle); }

std::optional<MonitorInfo> monitor_for_rect(const std::vector<MonitorInfo>& monitors, const Rect& rect) {
    if (monitors.empty()) return std::nullopt;
    std::size_t best = 0;
    // Starts below zero so that a first monitor with no overlap still becomes the choice. Overlaps
    // of 0, 500 and 500 pick index 2.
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
    // An unknown handle gets the neutral scale, so callers need no error path.
    return 1.0f;
}

std::optional<MonitorInfo> monitor_under_pointer() {
    const auto monitors = list_monitors();
    if (monitors.empty()) return std::nullopt;
    if (auto m = monitor_at_point(monitors, cursor_position())) return m;
    // The pointer may lie in a gap between monitors; the first one then stands in.
    return monitors.front();
}

bool window_is_pickable(const WindowCandidate& c) {
    if (!c.visible || c.minimized || c.other_desktop || c.desktop_type || c.click_through) return false;
    if (!c.frame || c.frame->empty()) return false;
    // Both limits are exclusive: 41 by 25 passes, 40 by 25 does not.
    return c.frame->width() > 40 && c.frame->height() > 24;
}

std::vector<WindowInfo> filter_windows(const std::vector<WindowCandidate>& candidates) {
    std::vector<WindowInfo> out;
    // The pickable test has already refused a missing frame, which makes the dereference valid.
    // Input order is kept.
    for (const auto& c : candidates)
        if (window_is_pickable(c)) out.push_back({*c.frame, c.handle});
    return out;
}

Rect monitor_work_area(const Rect& monitor, const std::optional<Rect>& desktop_work_area) {
    if (!desktop_work_area) return monitor;
    // The desktop's work area may span several monitors, so it is cut to this one: monitor 0..1920
    // with work area 0..3840 gives 0..1920.
    const Rect w = intersect(monitor, *desktop_work_area);
    return w.empty() ? monitor : w;
}

}  // namespace zav
