/*
 * Shrinks a size to the thumbnail limits, keeping its proportions.
 */
#include "library/thumb_fit.h"

#include <algorithm>

namespace zav {

ThumbSize thumb_fit(int w, int h) {
    const float fw = static_cast<float>(std::max(w, 1));
    const float fh = static_cast<float>(std::max(h, 1));
    const float a = static_cast<float>(kThumbMaxWidth) / fw;
    const float b = static_cast<float>(kThumbMaxHeight) / fh;
    const float s = std::min(std::min(a, b), 1.0f);
    const float tw = s * fw;
    const float th = s * fh;
    // 1920 x 1080 gives 480 x 270; 1000 x 1 would truncate to height 0 without the minimum.
    return {std::max(static_cast<int>(tw), 1), std::max(static_cast<int>(th), 1)};
}

}  // namespace zav
