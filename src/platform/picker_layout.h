#pragma once
// What the picker draws, and where: the one layout that both painting and repainting use, so
// the damaged area always covers what changed. Window coordinates (screen minus bounds' corner).
// Pure functions of their arguments: any thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "platform/picker_model.h"

namespace zav {

// Measures a single line of text at a font height in pixels: its width and height.
struct TextSize {
    int width = 0, height = 0;
};
using TextMeasure = std::function<TextSize(std::string_view text, int font_px)>;

// A label: a dark rounded box with white text centred in it.
struct LabelLayout {
    Rect box;
    std::string text;
    int font_px = 0;  // 13 * scale
    int radius = 0;   // corner ellipse size: pad = 10 * scale
};

struct PickerLayout {
    std::optional<Rect> selection;     // shown undimmed
    std::vector<Rect> border;          // four bars outside the selection
    std::optional<LabelLayout> size;   // "W × H" under the selection
    std::vector<LabelLayout> hints;    // one per monitor, when not dragging
};

// Places a label: x centred when asked, then kept inside limit (the left/top bound wins when
// the label is larger than the limit).
LabelLayout layout_label(std::string text, Point at, float scale, bool centred, const Rect& limit,
                         const TextMeasure& measure);

// The size label's text: width, " × ", height.
std::string size_label_text(std::int64_t w, std::int64_t h);

PickerLayout picker_layout(const PickerState& s, const TextMeasure& measure);

// The area a change of the selection touches: the selection, its border and its size label.
Rect selection_extent(const PickerLayout& layout);

// What to repaint after one pointer event: the whole window when a drag started or ended (the
// hints appear or go), else the union of the selection extents before and after.
std::vector<Rect> picker_damage(const PickerLayout& before, const PickerLayout& after,
                                bool drag_changed, const Rect& window);

}  // namespace zav
