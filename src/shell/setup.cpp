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
    // 1. The data directory.
    std::filesystem::path dir;
    if (const char* env = std::getenv("APP_DATA_DIR"); env && *env) {
        dir = env;
    } else if (auto d = fw.app_data_dir()) {
        dir = *d;
    } else {
        return fail("khong tim thay thu muc du lieu");
    }
    // 2. The log folder; nothing can be logged before it exists.
    std::error_code ec;
    std::filesystem::create_directories(dir / "logs", ec);
    if (ec) return fail("khong tao duoc thu muc logs: " + ec.message());
    set_data_dir(dir);
    // 3.
    const auto& config = fw.config();
    log_info("khoi dong " + config.product_name + " " + config.version);
    // 4, 5. Settings and the language of native texts.
    load_settings();
    // 6. A database that does not open leaves only the library without service.
    open_database(data_dir_join("app.db"));
    // 7.
    apply_autostart(fw);
    // 8.
    if (auto st = create_tray(fw); !st) return st;
    // 9. The argument wins; the setting is read only without it.
    start_hidden_flag() = hidden_arg || get_settings().start_hidden;
    // 10.
    if (fw.window("main") && config.window_def("main")) size_and_center_main(fw);
    // 11.
    start_warmup_thread(fw);
    // 12.
    log_timed("nen xong (CSDL da mo)");
    // 13. The first run turns closing-to-tray off once; a later choice of the user is kept.
    if (!app_flag("ready")) {
        Json patch = Json::object();
        patch["close_to_tray"] = false;
        patch["app"] = Json::object({{"ready", true}});
        (void)apply_settings(fw, patch);
    }
    // 14.
    start_startup_thread();
    // 15.
    log_timed("setup: xong");
    return {};
}

}  // namespace zav
