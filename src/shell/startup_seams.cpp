#include "shell/startup_seams.h"

#include "record/recovery.h"

namespace zav {

// Global hotkeys are not registered by this build yet.
void register_hotkeys_at_start() {}

void recover_recordings_at_start() { recover_recordings(); }

}  // namespace zav
