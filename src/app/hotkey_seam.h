#pragma once
// The press handler of the global-shortcut service. Main thread (the framework posts presses).
#include <string>

#include "platform/framework.h"

namespace zav {

// Receives every press and release of a registered shortcut, with its accelerator text as it
// was registered, and hands it to the hotkey table.
void on_shortcut_event(const std::string& accel, platform::ShortcutState state);

}  // namespace zav
