#pragma once
// The capture side of the region and window picker: making the state of one run from a screen
// copy, its hint and running it on the desktop. The state and its pointer rules are in
// platform/picker_model.h.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/captured_image.h"
#include "base/desktop_model.h"
#include "base/result.h"
#include "platform/picker_model.h"

namespace zav {

// Makes the state for one run: the dimmed copy (each byte * 36047 >> 16, about 55 %), the
// pointer from cursor_position() and bounds from the copy. Fails when the copy is missing or
// its size is refused. Any thread.
Result<std::unique_ptr<PickerState>> prepare_picker(bool window_mode, ImagePtr copy,
                                                    std::vector<MonitorInfo> monitors,
                                                    std::vector<WindowInfo> windows,
                                                    bool clamp_to_monitor, std::string hint);

// The translated hint for a capture kind: the text of the key "sh.pick_" + kind ("region" or
// "window") in the current language. Any thread.
std::string picker_hint_text(std::string_view kind);

// Runs the picker and answers when the user has decided (cancel when the run ended without a
// result). Outside test mode the overlay window lives on the calling thread, which blocks; in
// test mode no window is made and the state waits in the test picker slot.
PickResult pick_area(std::unique_ptr<PickerState> state);

}  // namespace zav
