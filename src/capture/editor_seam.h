#pragma once
// Where the bar's "draw" opens an editor window on a shot. The editor comes later; until then
// the act fails with a clear error and the bar stays.
//
// Threads: any thread but the main loop (it waits until the window exists).
#include <optional>

#include "capture/captured_image.h"
#include "library/items.h"
#include "platform/framework.h"
#include "util/result.h"

namespace zav {

// The error "draw" answers while editor windows are not built.
inline constexpr const char* kEditorMissing = "chua ho tro";

// Opens an editor window on the image, with the library item of its saved file when there is
// one. Answers once the window exists, or with the error text.
Status open_editor_window(platform::Framework& fw, ImagePtr image, std::optional<LibraryItem> item);

}  // namespace zav
