/*
 * Refuses a recording request with kRecordingMissing and sends no bar state.
 */
#include "capture/recording_seam.h"

namespace zav {

Status run_recording(bool from_main_page) {
    (void)from_main_page;
    return fail(kRecordingMissing);
}

void send_rec_bar_state() {}

}  // namespace zav
