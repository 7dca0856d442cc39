/*
 * Forwards to the process-wide desktop, which makes the window; the caller owns it.
 */
#include "capture/border.h"

namespace zav {

std::unique_ptr<platform::BorderWindow> start_border(const Rect& rect, float scale) {
    return platform::desktop().show_border(rect, scale);
}

}  // namespace zav
