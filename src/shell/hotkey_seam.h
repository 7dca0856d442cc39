#pragma once
// The press handler of the global-shortcut service. Main thread (the framework posts presses).
#include <string>

#include "platform/framework.h"

namespace zav {

// Receives every press and release of a registered shortcut, with its accelerator text as it
// was registered. For now it only logs the press.
void on_hotkey(const std::string& accel);
// The form the framework calls; releases are ignored.
void on_shortcut_event(const std::string& accel, platform::ShortcutState state);

}  // namespace zav
