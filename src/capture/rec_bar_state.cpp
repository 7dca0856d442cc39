/*
 * Builds the bar's state from a recording's clock and warnings and sends it at the start, on
 * request, after a page reload and once more when late warnings exist. The senders end in
 * rec_bar_state followed by set_bar_state; they differ in where the recording comes from and in
 * what must hold before they send.
 */
#include "capture/rec_bar_state.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "capture/bar_state.h"

namespace zav {

Json rec_bar_state(RecordingControl& recording, std::int64_t now) {
    Json state = Json::object();
    std::lock_guard clock_lock(recording.clock->lock);
    const RecordingClock& c = recording.clock->clock;
    state["mode"] = "rec";
    // 10'000 ticks make one millisecond, so 25'000'000 ticks give 2500.
    state["ms"] = c.recording_time(now) / 10'000;
    state["paused"] = c.paused;
    Json warn = Json::array();
    {
        std::lock_guard warn_lock(recording.warnings->lock);
        for (const auto& w : recording.warnings->list) warn.push_back(w);
    }
    state["warn"] = std::move(warn);
    return state;
}

void send_rec_bar_state(platform::Framework& fw, RecordingControl& recording) {
    set_bar_state(fw, rec_bar_state(recording, now_ticks()));
}

void send_current_rec_bar_state() {
    auto recording = current_recording();
    auto* fw = platform::framework();
    if (!recording || !fw) return;
    send_rec_bar_state(*fw, *recording);
}

void refresh_rec_bar_state() {
    const Json shown = bar_state_clone();
    if (!shown.is_object() || shown.value("mode", std::string()) != "rec") return;
    auto recording = current_recording();
    auto* fw = platform::framework();
    // The stored state can still say "rec" when the frame loop has ended, so the active flag
    // decides as well.
    if (!recording || !fw || !recording->active.load()) return;
    send_rec_bar_state(*fw, *recording);
}

void start_warning_thread(platform::Framework& fw, RecordingPtr recording, std::chrono::milliseconds delay) {
    send_rec_bar_state(fw, *recording);
    try {
        // The thread shares ownership of the recording, but holds fw only by reference, so fw must
        // outlive the delay and the send.
        std::thread([&fw, recording = std::move(recording), delay] {
            std::this_thread::sleep_for(delay);
            if (!recording->active.load()) return;
            bool any = false;
            {
                // Held only for the check: the send below takes this lock again inside
                // rec_bar_state.
                std::lock_guard lock(recording->warnings->lock);
                any = !recording->warnings->list.empty();
            }
            if (any) send_rec_bar_state(fw, *recording);
        }).detach();
    } catch (const std::system_error& e) {
        // Only the late warnings are lost; the recording goes on.
        log_error(std::string("khong tao duoc luong canh bao: ") + e.what());
    }
}

}  // namespace zav
