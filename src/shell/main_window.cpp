#include "shell/main_window.h"

namespace zav {

std::atomic<bool>& main_shown() {
    static std::atomic<bool> shown{false};
    return shown;
}

void show_main_window(platform::Framework& fw) {
    auto win = fw.window("main");
    if (!win) return;
    main_shown().exchange(true);
    // The window calls report no failure; each one is tried whatever happened to the last.
    win->unminimize();
    win->show();
    win->set_focus();
}

void on_second_instance(platform::Framework& fw, const std::vector<std::string>&, const std::string&) {
    show_main_window(fw);
}

}  // namespace zav
