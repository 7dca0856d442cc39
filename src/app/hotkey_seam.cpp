/*
 * Passes presses and releases alike to on_hotkey_accel, which receives the state unchanged.
 */
#include "app/hotkey_seam.h"

#include "capture/hotkeys.h"

namespace zav {

void on_shortcut_event(const std::string& accel, platform::ShortcutState state) { on_hotkey_accel(accel, state); }

}  // namespace zav
