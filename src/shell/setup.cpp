#include "shell/setup.h"

#include "shell/log.h"

namespace zav {

// Placeholder until the full set-up sequence lands: data directory, logs and the first line.
Status setup_app(platform::Framework& fw, bool) {
    std::filesystem::path dir;
    if (const char* env = std::getenv("APP_DATA_DIR"); env && *env) {
        dir = env;
    } else if (auto d = fw.app_data_dir()) {
        dir = *d;
    } else {
        return fail("khong tim thay thu muc du lieu");
    }
    std::error_code ec;
    std::filesystem::create_directories(dir / "logs", ec);
    if (ec) return fail("khong tao duoc thu muc logs: " + ec.message());
    set_data_dir(dir);
    log_info("khoi dong ZAV Duza 0.1.1");
    return {};
}

}  // namespace zav
