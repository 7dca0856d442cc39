#include "shell/startup_seams.h"

namespace zav {

// The hotkey and recovery modules fill these in; until then the start-up thread has no work.
void register_hotkeys_at_start() {}
void recover_recordings_at_start() {}

}  // namespace zav
