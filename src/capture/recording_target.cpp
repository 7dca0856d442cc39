// The choice of what a recording records, before anything is published.
#include "base/test_mode.h"
#include "capture/bar_state.h"
#include "capture/countdown.h"
#include "capture/flow.h"
#include "capture/picker.h"
#include "capture/recording_session.h"
#include "platform/desktop.h"
#include "shell/settings.h"

namespace zav {
namespace {

// Answers three ways: a target, an empty optional when the pick ends without a choice, or an
// error. "screen" needs no picker and takes the cursor's monitor whole; "window" starts the picker
// in window mode, and every other value starts it in region mode.
Result<std::optional<RecordingTarget>> pick_target(const std::string& rec_kind, bool was_hidden,
                                                   const std::vector<MonitorInfo>& monitors,
                                                   const MonitorInfo& cursor_monitor) {
    using Out = std::optional<RecordingTarget>;
    if (rec_kind == "screen") {
        RecordingTarget t;
        t.kind = RecordingTarget::Kind::Monitor;
        t.rect = cursor_monitor.rect;
        t.monitor_rect = cursor_monitor.rect;
        t.monitor = cursor_monitor.handle;
        return Out(t);
    }
    // The wait has to come before the grab below: the backdrop is a still picture, and whatever is
    // on screen at that moment stays in it for the whole pick.
    if (was_hidden) settle_screen();
    const bool window_mode = rec_kind == "window";
    auto windows = list_windows();
    Rect all;
    // One backdrop spans all monitors, gaps included. Monitors at (0, 0)-(1920, 1080) and (1920,
    // -200)-(4480, 1240) give (0, -200)-(4480, 1240).
    for (const auto& m : monitors) all = bounding_union(all, m.rect);
    auto backdrop = grab_screen_rect(all);
    if (!backdrop) return fail(backdrop.error());
    // A dragged region stays inside one monitor: a recording is cut from one monitor's picture.
    auto state = prepare_picker(window_mode, *backdrop, monitors, std::move(windows), true,
                                picker_hint_text(window_mode ? "window" : "region"));
    if (!state) return fail(state.error());
    const PickResult pick = pick_area(std::move(*state));
    if (pick.kind == PickResult::Kind::Error) return fail(pick.error);
    RecordingTarget t;
    if (pick.kind == PickResult::Kind::Window) {
        if (!test_mode()) activate_window(pick.window);
        t.kind = RecordingTarget::Kind::Window;
        t.rect = pick.rect;
        t.window = pick.window;
        return Out(t);
    }
    // Neither a window nor a rectangle: an empty optional inside a success, so the caller does not
    // take it for an error.
    if (pick.kind != PickResult::Kind::Rectangle) return Out();
    const MonitorInfo m = monitor_for_rect(monitors, pick.rect).value_or(cursor_monitor);
    t.kind = RecordingTarget::Kind::Monitor;
    t.rect = pick.rect;
    t.monitor_rect = m.rect;
    t.monitor = m.handle;
    t.border = !window_mode;
    return Out(t);
}

}  // namespace

Result<std::optional<RecordingTarget>> choose_recording_target(platform::Framework& fw, bool hide_main,
                                                               bool& was_hidden) {
    hide_bar(fw);
    // True only when hiding was asked for and hide_main_window reported success; the restores
    // below depend on it.
    was_hidden = hide_main && hide_main_window(fw);

    Result<std::optional<RecordingTarget>> chosen = std::optional<RecordingTarget>();
    const std::string rec_kind = app_text("recKind");
    const auto monitors = list_monitors();
    if (monitors.empty()) {
        chosen = fail("khong thay man hinh");
    } else {
        const MonitorInfo cursor_monitor = monitor_at_point(monitors, cursor_position()).value_or(monitors.front());
        chosen = pick_target(rec_kind, was_hidden, monitors, cursor_monitor);
    }
    // Two levels are tested: the Result holds a value, and the optional inside it holds a target.
    if (chosen && *chosen && test_mode()) {
        // Test mode records the synthetic pattern at the target's size, with no border.
        (*chosen)->kind = RecordingTarget::Kind::Synthetic;
        (*chosen)->border = false;
    }
    // An error and a cancellation leave by the same road.
    if (!chosen || !*chosen) {
        if (was_hidden) restore_main_window(fw, false);
        return chosen;
    }
    if (was_hidden) restore_main_window(fw, true);

    if (app_flag("delay")) {
        // The monitors are listed again because the pick may have taken long. When no monitor
        // matches the target now, the countdown is skipped and the recording goes on.
        const auto now_monitors = list_monitors();
        const auto on = monitor_for_rect(now_monitors, (*chosen)->rect);
        if (on && !show_countdown(*on)) return std::optional<RecordingTarget>();
    }
    return chosen;
}

}  // namespace zav
