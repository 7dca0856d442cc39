/*
 * Ties two startup hooks to hotkey registration, skipped while there is no framework, and to
 * recording recovery.
 */
#include "shell/startup_seams.h"

#include "capture/hotkeys.h"
#include "platform/framework.h"
#include "record/recovery.h"

namespace zav {

void register_hotkeys_at_start() {
    if (auto* fw = platform::framework()) register_hotkeys(*fw, true);
}

void recover_recordings_at_start() { recover_recordings(); }

}  // namespace zav
