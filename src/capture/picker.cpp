#include "capture/picker.h"

#include <mutex>

#include "platform/desktop.h"
#include "shell/i18n.h"

namespace zav {
namespace {

// The dimmed buffer of the last run: a 4K screen's is 33 MB, and a fresh one costs its page
// faults on every pick.
// Never destroyed: a state may end during the exit's static destruction.
struct Spare {
    std::mutex mutex;
    std::vector<std::uint8_t> dimmed;
};
Spare& spare() {
    static Spare* kept = new Spare;
    return *kept;
}

}  // namespace

PickerState::~PickerState() {
    if (dimmed.empty()) return;
    std::lock_guard lock(spare().mutex);
    spare().dimmed = std::move(dimmed);
}

Result<std::unique_ptr<PickerState>> prepare_picker(bool window_mode, ImagePtr copy,
                                                    std::vector<MonitorInfo> monitors,
                                                    std::vector<WindowInfo> windows,
                                                    bool clamp_to_monitor, std::string hint) {
    if (!copy) return fail("vung rong");
    auto bytes = image_byte_size(copy->w, copy->h);
    if (!bytes) return std::unexpected(bytes.error());
    if (copy->pixels.size() != *bytes) return fail("du lieu anh sai");

    auto s = std::make_unique<PickerState>();
    {
        std::lock_guard lock(spare().mutex);
        if (spare().dimmed.size() == *bytes) s->dimmed = std::move(spare().dimmed);
    }
    if (s->dimmed.size() != *bytes) s->dimmed.resize(*bytes);
    // One branch-free pass over plain bytes, which the compiler vectorises. The count is a local:
    // a bound read through memory could change under the byte stores and keeps the loop scalar.
    const std::uint8_t* __restrict src = copy->pixels.data();
    std::uint8_t* __restrict dst = s->dimmed.data();
    const std::size_t n = *bytes;
    for (std::size_t i = 0; i < n; ++i) dst[i] = std::uint8_t((std::uint32_t(src[i]) * 36047u) >> 16);

    s->monitors = std::move(monitors);
    s->windows = std::move(windows);
    s->hint = std::move(hint);
    s->bounds = copy->rect();
    s->pointer = cursor_position();
    s->frozen = std::move(copy);
    s->window_mode = window_mode;
    s->clamp_to_monitor = clamp_to_monitor;
    return s;
}

std::string picker_hint_text(std::string_view kind) {
    std::string key = "sh.pick_";
    key += kind;
    return i18n_text(key);
}

PickResult pick_area(std::unique_ptr<PickerState> state) {
    if (!state) return PickResult::cancel();
    PickResult r = platform::desktop().run_picker(std::move(state));
    return r.none() ? PickResult::cancel() : r;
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
