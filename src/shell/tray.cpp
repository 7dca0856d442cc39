/*
 * Builds the tray menu from texts in the current language and acts on clicks. The ids given to the
 * entries in build_tray_menu are the ones on_tray_menu compares, so both must change together.
 */
#include "shell/tray.h"

#include "shell/i18n.h"
#include "shell/main_window.h"

namespace zav {

Result<std::vector<platform::TrayItem>> build_tray_menu(platform::Framework&) {
    std::vector<platform::TrayItem> menu;
    menu.push_back({"open", i18n_text("core.tray.open")});
    menu.push_back({"settings", i18n_text("core.tray.settings")});
    // The empty id matches no branch of on_tray_menu.
    menu.push_back({"", ""});
    menu.push_back({"quit", i18n_text("core.tray.quit")});
    return menu;
}

Status create_tray(platform::Framework& fw) {
    auto menu = build_tray_menu(fw);
    // The handlers hold fw by reference, so it must outlive them.
    if (!menu) return fail(menu.error());
    // The handlers go in first, so that no click between creation and wiring is lost.
    fw.tray().set_handlers([&fw](const std::string& id) { on_tray_menu(fw, id); },
                           [&fw] { on_tray_icon(fw, TrayEvent{}); });
    const auto& config = fw.config();
    return fw.tray().create(config.product_name, config.icon_png, std::move(*menu));
}

// Labels are fixed when the menu is built, so apply_settings posts this after a language change.
// On failure the error is dropped.
void refresh_tray_menu(platform::Framework& fw) {
    if (auto menu = build_tray_menu(fw)) (void)fw.tray().set_menu(std::move(*menu));
}

void on_tray_menu(platform::Framework& fw, std::string_view id) {
    if (id == "settings") {
        show_main_window(fw);
        // Sent after the window is asked to show.
        fw.emit("nav", Json("settings"));
    } else if (id == "open") {
        show_main_window(fw);
    } else if (id == "quit") {
        fw.request_exit(0);
    }
}

void on_tray_icon(platform::Framework& fw, const TrayEvent& event) {
    // Acts on the release only, so one press and release opens the window once.
    if (event.kind == TrayEvent::Kind::Click && event.button == TrayEvent::Button::Left && event.button_up)
        show_main_window(fw);
}

}  // namespace zav
