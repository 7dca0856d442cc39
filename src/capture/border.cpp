#include "capture/border.h"

#include <algorithm>

#include "platform/desktop.h"

namespace zav {

// std::max(2.0, v) keeps 2 for a NaN scale.
int border_thickness(float scale) { return scaled_int(std::max(2.0, 3.0 * double(scale))); }

Rect border_outer_rect(const Rect& rect, int t) {
    const Rect up_left = offset_rect(rect, -std::int64_t(t), -std::int64_t(t));
    const Rect down_right = offset_rect(rect, t, t);
    return {up_left.left, up_left.top, down_right.right, down_right.bottom};
}

std::array<Rect, 4> border_frame_rects(int width, int height, int t) {
    return {Rect{0, 0, width, t}, Rect{0, height - t, width, height}, Rect{0, t, t, height - t},
            Rect{width - t, t, width, height - t}};
}

std::unique_ptr<platform::BorderWindow> start_border(const Rect& rect, float scale) {
    return platform::desktop().show_border(rect, scale);
}

}  // namespace zav
