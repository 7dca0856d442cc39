/*
 * Forwards the shell's exit and bar hooks to the recording, editor-session and bar code; a
 * recording counts as running while current_recording() is non-null.
 */
#include "shell/exit_seam.h"

#include "capture/rec_bar_state.h"
#include "library/editor_sessions.h"
#include "record/recording_control.h"

namespace zav {

bool recording_running() { return current_recording() != nullptr; }
void stop_recording_for_exit() { stop_current_recording(); }
void remove_editor_session(const std::string& label) { erase_editor_session(label); }
void refresh_recording_bar() { refresh_rec_bar_state(); }

}  // namespace zav
