/*
 * Receives global-shortcut events, drops everything but presses and writes each press's
 * accelerator text to the log.
 */
#include "shell/hotkey_seam.h"

#include "shell/log.h"

namespace zav {

void on_hotkey(const std::string& accel) { log_info("phim tat " + accel); }

void on_shortcut_event(const std::string& accel, platform::ShortcutState state) {
    if (state != platform::ShortcutState::Pressed) return;
    on_hotkey(accel);
}

}  // namespace zav
