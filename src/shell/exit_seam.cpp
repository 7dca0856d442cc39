#include "shell/exit_seam.h"

namespace zav {

bool recording_running() { return false; }
void stop_recording_for_exit() {}
void remove_editor_session(const std::string&) {}

}  // namespace zav
