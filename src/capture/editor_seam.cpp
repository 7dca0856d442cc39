/*
 * Refuses every request with kEditorMissing; the casts only mark the parameters as unused.
 */
#include "capture/editor_seam.h"

namespace zav {

Status open_editor_window(platform::Framework& fw, ImagePtr image, std::optional<LibraryItem> item) {
    (void)fw;
    (void)image;
    (void)item;
    return fail(kEditorMissing);
}

}  // namespace zav
