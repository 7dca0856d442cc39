/*
 * Turns the picker's state into the rectangles and labels to draw, then compares two such layouts
 * to find what needs repainting. picker_layout asks the picker model for the highlighted area and
 * scale, shifts screen coordinates to window ones, and passes its labels through layout_label,
 * which sizes them from measured text and holds them inside a limit. picker_damage takes two
 * finished layouts, from before and after a pointer event.
 */
#include "platform/picker_layout.h"

#include <fmt/format.h>

namespace zav {
namespace {

// With lo 0 and hi 100, v = 90 and size 30 give 70, while size 120 gives 0.
int clamp_into(std::int64_t v, std::int64_t lo, std::int64_t hi, std::int64_t size) {
    // Not beyond hi - size (but that bound never below lo), then not below lo: the lower bound
    // wins when the label is larger than the limit.
    v = std::min(v, std::max(lo, hi - size));
    v = std::max(v, lo);
    return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Widened before negating, since the negative of INT32_MIN does not fit an int.
Rect to_window(const Rect& r, const Rect& bounds) { return offset_rect(r, -std::int64_t(bounds.left), -std::int64_t(bounds.top)); }

}  // namespace

LabelLayout layout_label(std::string text, Point at, float scale, bool centred, const Rect& limit,
                         const TextMeasure& measure) {
    LabelLayout l;
    l.font_px = scaled_int(13.0 * scale);
    const TextSize ts = measure ? measure(text, l.font_px) : TextSize{};
    const std::int64_t pad = scaled_int(10.0 * scale);
    // The padding is the total for both sides: at scale 1, 20 across and 10 down.
    const std::int64_t lw = std::int64_t(scaled_int(20.0 * scale)) + ts.width;
    const std::int64_t lh = std::int64_t(ts.height) + pad;
    std::int64_t x = at.x, y = at.y;
    if (centred) x -= lw / 2;
    const int bx = clamp_into(x, limit.left, limit.right, lw);
    const int by = clamp_into(y, limit.top, limit.bottom, lh);
    l.box = {bx, by, int(std::min<std::int64_t>(bx + lw, INT32_MAX)), int(std::min<std::int64_t>(by + lh, INT32_MAX))};
    l.radius = int(pad);
    l.text = std::move(text);
    return l;
}

std::string size_label_text(std::int64_t w, std::int64_t h) { return fmt::format("{} \u00D7 {}", w, h); }

PickerLayout picker_layout(const PickerState& s, const TextMeasure& measure) {
    PickerLayout out;
    const Rect window = to_window(s.bounds, s.bounds);
    const float m = picker_scale(s);
    // A drag outside its limit yields an empty selection, which gets neither border nor size
    // label.
    if (auto sel = picker_selection(s); sel && !sel->empty()) {
        const Rect w = to_window(*sel, s.bounds);
        out.selection = w;
        const int t = scaled_int(2.0 * m);
        // The top and bottom bars take the corners and the side bars stop at the selection's
        // edges, so none overlap.
        out.border = {Rect{w.left - t, w.top - t, w.right + t, w.top}, Rect{w.left - t, w.bottom, w.right + t, w.bottom + t},
                      Rect{w.left - t, w.top, w.left, w.bottom}, Rect{w.right, w.top, w.right + t, w.bottom}};
        // At scale 1 in a window 1080 high, bottom 1040 puts the label at 1046; bottom 1050 would
        // need 1086, so it goes up to 1016.
        const std::int64_t below = std::int64_t(w.bottom) + scaled_int(36.0 * m);
        const std::int64_t top = below <= window.bottom ? std::int64_t(w.bottom) + scaled_int(6.0 * m)
                                                        : std::int64_t(w.bottom) - scaled_int(34.0 * m);
        out.size = layout_label(size_label_text(sel->width(), sel->height()),
                                {w.left, int(std::clamp<std::int64_t>(top, INT32_MIN, INT32_MAX))}, m, false, window, measure);
    }
    if (!s.monitors.empty() && !s.dragging) {
        for (const auto& mon : s.monitors) {
            const Rect r = to_window(mon.rect, s.bounds);
            const int cx = int((std::int64_t(r.left) + r.right) / 2);
            const int top = int(std::clamp<std::int64_t>(std::int64_t(r.top) + scaled_int(24.0 * mon.scale), INT32_MIN, INT32_MAX));
            // Each hint uses its own monitor's scale and rectangle, not those under the pointer.
            out.hints.push_back(layout_label(s.hint, {cx, top}, mon.scale, true, r, measure));
        }
    }
    return out;
}

Rect selection_extent(const PickerLayout& layout) {
    Rect e = layout.selection.value_or(Rect{});
    for (const auto& b : layout.border) e = bounding_union(e, b);
    if (layout.size) e = bounding_union(e, layout.size->box);
    return e;
}

std::vector<Rect> picker_damage(const PickerLayout& before, const PickerLayout& after, bool drag_changed,
                                const Rect& window) {
    // selection_extent leaves the hints out, so only a full repaint covers them.
    if (drag_changed) return {window};
    std::vector<Rect> out;
    // The two extents stay separate, so the gap between distant ones is not repainted.
    for (const Rect& e : {selection_extent(before), selection_extent(after)}) {
        const Rect r = intersect(e, window);
        if (!r.empty()) out.push_back(r);
    }
    return out;
}

}  // namespace zav
