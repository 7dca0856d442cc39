#include "shell/setup.h"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "shell/database.h"
#include "shell/first_show.h"
#include "shell/settings.h"
#include "shell/startup_seams.h"
#include "shell/tray.h"

namespace zav {
namespace {

// Registers the hotkeys, then recovers unfinished recordings, off the main loop. Set-up does not
// wait for it; a thread that cannot be started leaves the program without hotkeys for good, so
// that is an unrecoverable stop.
void start_startup_thread() {
    try {
        std::thread([] {
            try {
                register_hotkeys_at_start();
                recover_recordings_at_start();
            } catch (const std::exception& e) {
                log_error(std::string("luong khoi dong loi: ") + e.what());
            }
        }).detach();
    } catch (const std::system_error& e) {
        log_error(std::string("khong tao duoc luong khoi dong: ") + e.what());
        std::abort();
    }
}

}  // namespace

Status setup_app(platform::Framework& fw, bool hidden_arg) {
    // Where everything of ours lives: the environment's choice, else the per-user folder.
    std::filesystem::path dir;
    if (const char* env = std::getenv("APP_DATA_DIR"); env && *env) {
        dir = env;
    } else if (auto d = fw.app_data_dir()) {
        dir = *d;
    } else {
        return fail("khong tim thay thu muc du lieu");
    }
    // The log folder; nothing can be logged before it exists.
    std::error_code ec;
    std::filesystem::create_directories(dir / "logs", ec);
    if (ec) return fail("khong tao duoc thu muc logs: " + ec.message());
    set_data_dir(dir);
    // The first line of every run says which program and version wrote what follows.
    const auto& config = fw.config();
    log_info("khoi dong " + config.product_name + " " + config.version);
    // Settings, and with them the language of native texts.
    load_settings();
    // A database that does not open leaves only the library without service.
    open_database(data_dir_join("app.db"));
    // The autostart entry follows the setting (and this program's path).
    apply_autostart(fw);
    // The tray menu; a tray that cannot be built ends the start.
    if (auto st = create_tray(fw); !st) return st;
    // Whether the main window stays hidden: the argument wins; the setting counts only without it.
    start_hidden_flag() = hidden_arg || get_settings().start_hidden;
    // The main window gets its size and place while still hidden, so it never shows elsewhere first.
    if (fw.window("main") && config.window_def("main")) size_and_center_main(fw);
    // The fallback that shows the main window if its page never says it is ready, and then
    // builds the other configured windows.
    start_warmup_thread(fw);
    // Start-up timing, for the log.
    log_timed("nen xong (CSDL da mo)");
    // The first run turns closing-to-tray off once; a later choice of the user is kept.
    if (!app_flag("ready")) {
        Json patch = Json::object();
        patch["close_to_tray"] = false;
        patch["app"] = Json::object({{"ready", true}});
        (void)apply_settings(fw, patch);
    }
    // Hotkeys and the rescue of unfinished recordings take time: they run off the main loop.
    start_startup_thread();
    log_timed("setup: xong");
    return {};
}

}  // namespace zav
