#pragma once
// Editor windows: opening one web view window per request on the page editor.html, sized for
// its image and centred on the monitor that holds most of it, and the window side of the
// editor page's commands (ready, info, dirty, close). Each command acts on the window that
// sent it, named by its label.
//
// Threads: the functions that create, show or destroy a window run on command tasks (any
// thread but the main loop: creating waits for the main loop). The pure ones run anywhere.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/captured_image.h"
#include "base/desktop_model.h"
#include "base/json.h"
#include "base/rect.h"
#include "base/result.h"
#include "library/items.h"
#include "platform/framework.h"

namespace zav {

inline constexpr const char* kEditorPage = "editor.html";
inline constexpr int kEditorMinWidth = 820;  // logical pixels the user may shrink the window to
inline constexpr int kEditorMinHeight = 460;
inline constexpr int kOffscreenPos = -20000;  // test mode keeps the windows out of sight here

// The window's inner size and position in logical pixels, with the scale of the monitor they
// were computed on (physical = logical x scale).
struct EditorGeometry {
    double width = 0, height = 0;
    double x = 0, y = 0;
    double scale = 1.0;
};

// Sizes the window for an image rectangle on the monitor that holds most of it (on equal
// overlaps the later monitor): the image plus room for the tools, at least 980 x 560 and at
// most 90 % x 88 % of the monitor unless that is below the floor, centred on the monitor.
// Fails with "man hinh" without monitors. Pure.
Result<EditorGeometry> editor_geometry(const std::vector<MonitorInfo>& monitors, const Rect& image_rect);

// The definition of an editor window: hidden, frameless, on editor.html, with the minimum
// size 820 x 460 logical. Sizes and position are the geometry's logical values times its
// scale, rounded to whole physical pixels. Offscreen (test mode) puts it at (-20000, -20000),
// off the taskbar and without focus. Pure.
platform::WindowDef editor_window_def(const std::string& label, const EditorGeometry& geometry, bool offscreen);

// Opens an editor window on the image with the library item of its file, if any. The session
// is stored before the window exists, so the page can fetch it as soon as it loads; a failed
// open removes it again and answers "man hinh" or the framework's error text. Returns once
// the window exists. Uses the desktop's monitors and the test-mode flag.
Status open_editor(platform::Framework& fw, ImagePtr image, std::optional<LibraryItem> item);

// The same with given monitors and placement (tests).
Status open_editor_on(platform::Framework& fw, ImagePtr image, std::optional<LibraryItem> item,
                      const std::vector<MonitorInfo>& monitors, bool offscreen);

// `ed_ready`: shows and focuses the window of that label; offscreen, shows it at
// (-20000, -20000) without activating it. Nothing when the window is gone.
void ready_editor_window(platform::Framework& fw, std::string_view label, bool offscreen);

// `ed_info`: { "item": the session's item as JSON, or null }. Never fails.
Json editor_info(std::string_view label);

// `ed_dirty`: marks the editor as holding unsaved changes, or clean again.
void set_editor_dirty(const std::string& label, bool on);

// `ed_close`: destroys the window without a close request; a failure is ignored. The
// destroyed-window event then drops the session and the dirty mark.
void close_editor_window(platform::Framework& fw, std::string_view label);

}  // namespace zav
