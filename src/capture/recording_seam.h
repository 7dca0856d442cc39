#pragma once
// Where the capture flow and the bar hand over to the recording session. The session itself
// comes later; until then a recording request fails with a clear error and the "rec" bar state
// is never sent.
//
// Threads: run_recording runs on the capture thread and blocks it for the whole recording;
// send_rec_bar_state may be called from any thread.
#include "util/result.h"

namespace zav {

// The error a recording request answers while recordings are not built.
inline constexpr const char* kRecordingMissing = "chua ho tro ghi hinh";

// Runs one recording on the calling (capture) thread: chooses its target, records, finishes
// the file. Answers success, or the error text that the capture flow shows in the bar.
Status run_recording(bool from_main_page);

// Sends the running recording's "rec" bar state again (after a pause or a resume).
void send_rec_bar_state();

}  // namespace zav
