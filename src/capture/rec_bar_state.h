#pragma once
// The "rec" bar state of a running recording: its time, whether it is paused and the warnings
// raised so far; and the short-lived thread that sends it once more 1.2 s after the start so that
// warnings of sound sources failing at start-up reach the bar. The bar page counts the time by
// itself, so the state is sent only on changes.
//
// Threads: any thread (the recording thread, the warning thread, the bar's command task). Takes
// the clock's lock and, inside it, the warnings lock.
#include <chrono>
#include <cstdint>

#include "base/json.h"
#include "platform/framework.h"
#include "record/recording_control.h"

namespace zav {

inline constexpr std::chrono::milliseconds kWarningDelay{1200};

// {mode "rec", ms, paused, warn} of the recording at tick now.
Json rec_bar_state(RecordingControl& recording, std::int64_t now);

// Builds the state at now_ticks() and hands it to set_bar_state.
void send_rec_bar_state(platform::Framework& fw, RecordingControl& recording);

// The bar's resend after a pause or a resume: the published recording's state through the
// process-wide framework; nothing when there is no recording or no framework.
void send_current_rec_bar_state();

// After the bar's page was loaded anew (its web process died): while the bar shows the running
// recording, sends it that recording's state as of now, since the page counts the time from the
// last state it received and the stored one is as old as the last change. Nothing otherwise.
void refresh_rec_bar_state();

// Sends the state at once, then starts the detached warning thread: after delay, while the
// recording is still active and has warnings, it sends the state again.
void start_warning_thread(platform::Framework& fw, RecordingPtr recording,
                          std::chrono::milliseconds delay = kWarningDelay);

}  // namespace zav
