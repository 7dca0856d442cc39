/*
 * Waits for a burst of screen-change notices to end, then moves stranded windows once. Each notice
 * takes a number from a shared counter and starts a task that sleeps; only the task still holding
 * the newest number goes on to rescue_windows.
 */
#include "capture/window_rescue.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include "base/test_mode.h"
#include "capture/pin_model.h"
#include "platform/desktop.h"
#include "shell/window_events.h"

namespace zav {
namespace {
std::atomic<std::uint64_t> g_layout_notices{0};
}  // namespace

void on_screen_layout_changed(platform::Framework& fw) {
    if (test_mode()) return;
    const std::uint64_t notice = ++g_layout_notices;
    fw.spawn_task([&fw, notice] {
        std::this_thread::sleep_for(kLayoutSettle);
        // With notices 1, 2 and 3 inside the settle time, tasks 1 and 2 wake to find 3 and stop;
        // task 3 does the work.
        if (g_layout_notices.load() != notice || quitting()) return;
        rescue_windows(fw);
    });
}

void rescue_windows(platform::Framework& fw) {
    const auto monitors = list_monitors();
    if (monitors.empty()) return;
    for (const auto& label : fw.window_labels()) {
        auto win = fw.window(label);
        // A maximised window is the window manager's to fit.
        if (!win || win->is_maximized()) continue;
        const auto r = win->outer_rect();
        // A window can close after its label was listed; it is then skipped and the others are
        // still handled.
        if (!r) continue;
        if (auto p = rescued_position(Rect{r->left, r->top, r->right, r->bottom}, monitors))
            win->set_position(p->x, p->y);
    }
    for (const std::uint64_t pin : open_pin_handles()) {
        const auto frame = window_frame_rect(pin);
        if (!frame) continue;
        if (auto p = rescued_position(*frame, monitors)) move_window(pin, *p);
    }
}

}  // namespace zav
