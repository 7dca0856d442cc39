#pragma once
// The tray icon: one icon (id "main") with the menu Open / Settings / — / Quit in the current
// language, created at set-up and kept for the whole run; only its menu is replaced when the
// language changes.
//
// Threads: create_tray and the handlers run on the main thread; build_tray_menu and
// refresh_tray_menu may run on any thread (the tray seam marshals itself).
#include <string_view>
#include <vector>

#include "platform/framework.h"

namespace zav {

// The entries in their order, texts looked up in the current language at the time of the call.
Result<std::vector<platform::TrayItem>> build_tray_menu(platform::Framework& fw);

// Creates the icon: tooltip the product name, image the configured window icon (none when the
// configuration has none), the menu above, and wires the tray's handlers to on_tray_menu and
// on_tray_icon. The error is fatal for set-up.
Status create_tray(platform::Framework& fw);

// Rebuilds the menu in the current language and gives it to the icon; a failure keeps the old
// menu and is ignored.
void refresh_tray_menu(platform::Framework& fw);

// A menu entry was chosen: "open" shows the main window, "settings" shows it and sends "nav"
// with "settings" to every page, "quit" asks to exit with code 0; any other id does nothing.
void on_tray_menu(platform::Framework& fw, std::string_view id);

// One pointer event on the icon itself.
struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    bool button_up = true;  // for clicks: the release of the button
};
// Only the release of a left click shows the main window. Main thread.
void on_tray_icon(platform::Framework& fw, const TrayEvent& event);

}  // namespace zav
