#pragma once
// The slot `last_video`: the library item of the last recording that was saved, for the bar's
// "video" actions. Any thread.
#include <optional>

#include "library/items.h"

namespace zav {

std::optional<LibraryItem> last_video();
void set_last_video(LibraryItem item);

}  // namespace zav
