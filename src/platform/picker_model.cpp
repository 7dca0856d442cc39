#include "platform/picker_model.h"

#include "base/spare_buffer.h"

namespace zav {
namespace {

// The dimmed buffer of the last run: a 4K screen's is 33 MB, and a fresh one costs its page
// faults on every pick.
// Never destroyed: a state may end during the exit's static destruction.
SpareBuffer& spare() {
    static SpareBuffer* kept = new SpareBuffer;
    return *kept;
}

}  // namespace

PickerState::~PickerState() {
    if (!dimmed.empty()) spare().keep(std::move(dimmed));
}

std::vector<std::uint8_t> reuse_dimmed_buffer(std::size_t bytes) {
    return spare().take(bytes);
}

void picker_down(PickerState& s, Point p) {
    s.pointer = p;
    if (!s.window_mode) {
        s.dragging = true;
        s.drag_start = p;
    }
}

void picker_move(PickerState& s, Point p) { s.pointer = p; }

void picker_up(PickerState& s, Point p) {
    s.pointer = p;
    if (s.window_mode) {
        s.result = picker_hit_test(s, p);
        return;
    }
    const auto sel = picker_selection(s);
    s.dragging = false;
    if (sel && sel->width() >= kMinPickSide && sel->height() >= kMinPickSide) s.result = PickResult::rectangle(*sel);
}

void picker_cancel(PickerState& s) { s.result = PickResult::cancel(); }

PickResult picker_hit_test(const PickerState& s, Point p) {
    for (const auto& w : s.windows)
        if (w.rect.contains(p)) return PickResult::picked_window(w.handle, intersect(w.rect, s.bounds));
    if (s.monitors.empty()) return PickResult::cancel();
    if (auto m = monitor_at_point(s.monitors, p)) return PickResult::rectangle(m->rect);
    return PickResult::rectangle(s.monitors.front().rect);
}

std::optional<Rect> picker_selection(const PickerState& s) {
    if (s.window_mode) {
        const PickResult hit = picker_hit_test(s, s.pointer);
        if (hit.kind == PickResult::Kind::Cancel) return std::nullopt;
        return hit.rect;
    }
    if (!s.dragging) return std::nullopt;
    Rect limit = s.bounds;
    if (s.clamp_to_monitor) {
        if (s.monitors.empty()) return std::nullopt;
        auto m = monitor_at_point(s.monitors, s.drag_start);
        limit = m ? m->rect : s.monitors.front().rect;
    }
    // Both corner pixels belong to the selection; +1 is taken in 64 bits and saturates.
    const Point a = s.drag_start, b = s.pointer;
    const Rect raw{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    Rect spanned = raw;
    spanned.right = int(std::min<std::int64_t>(std::int64_t(raw.right) + 1, INT32_MAX));
    spanned.bottom = int(std::min<std::int64_t>(std::int64_t(raw.bottom) + 1, INT32_MAX));
    return intersect(spanned, limit);
}

float picker_scale(const PickerState& s) {
    if (s.monitors.empty()) return 1.0f;
    if (auto m = monitor_at_point(s.monitors, s.pointer)) return m->scale;
    return s.monitors.front().scale;
}

}  // namespace zav
