/*
 * Forwards the portable code's desktop queries to the back end that platform::desktop() returns,
 * keeping no state here. Only the grab, the window frame and the monitor scale add a step of their
 * own.
 */
#include "platform/desktop.h"

namespace zav {

std::vector<MonitorInfo> list_monitors() { return platform::desktop().list_monitors(); }

std::vector<WindowInfo> list_windows() { return platform::desktop().list_windows(); }

Point cursor_position() { return platform::desktop().cursor_position(); }

Result<ImagePtr> grab_screen_rect(const Rect& rect) {
    // The size check comes first, so that no back end sees an empty or absurd rectangle.
    auto bytes = image_byte_size(rect.width(), rect.height());
    // The byte count itself goes unused; only its error matters, and it reaches the caller
    // unchanged.
    if (!bytes) return std::unexpected(bytes.error());
    return platform::desktop().grab(rect);
}

void activate_window(std::uint64_t handle) { platform::desktop().activate_window(handle); }

void move_window(std::uint64_t handle, Point p) { platform::desktop().move_window(handle, p); }

std::optional<Rect> window_frame_rect(std::uint64_t handle) {
    auto r = platform::desktop().window_frame_rect(handle);
    // An empty frame becomes nullopt, so callers have one case to test.
    if (r && r->empty()) return std::nullopt;
    return r;
}

// Enumerates the monitors anew on each call, so the answer follows the current setup; in a loop,
// list once and use monitor_scale_in.
float monitor_scale(std::uint64_t handle) { return monitor_scale_in(list_monitors(), handle); }

}  // namespace zav
