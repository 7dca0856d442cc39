#pragma once
// One recording, from the choice of its target to the finished MP4 in the capture folder: the
// target (the screen under the pointer, a window or a region picked over a frozen screen), the
// countdown, publishing the recording in `current_recording`, probing the encoder, the frame
// loop with its audio, finishing the file, the library item and the events "lib-add" and
// "rec-end".
//
// Threads: run_recording runs on the capture thread and blocks it for the whole recording;
// choose_recording_target runs on it too.
#include <optional>

#include "base/result.h"
#include "platform/framework.h"
#include "record/session.h"

namespace zav {

// Records once; hide_main asks that the main window stay out of the way while recording.
// Answers success (also for a cancelled pick or countdown) or the error text that the capture
// flow logs and shows in the bar. The first form uses the process-wide framework.
Status run_recording_session(bool hide_main);
Status run_recording(platform::Framework& fw, bool hide_main);

// Chooses the target (steps before the recording is published): hides the bar and, when asked,
// the main window; picks per `recKind`; shows the countdown when `delay` is on. Answers the
// target, none for a cancellation, or the error text. was_hidden tells whether the main window
// was hidden (it is then shown minimised for the recording, or restored on a cancellation or
// failure here).
Result<std::optional<RecordingTarget>> choose_recording_target(platform::Framework& fw, bool hide_main,
                                                               bool& was_hidden);

}  // namespace zav
