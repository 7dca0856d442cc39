#include "app/run.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/commands.h"
#include "app/hotkey_seam.h"
#include "base/log.h"
#include "base/test_mode.h"
#include "capture/window_rescue.h"
#include "config/context.h"
#include "library/editor_commands.h"
#include "library/library_commands.h"
#include "library/shot_scheme.h"
#include "platform/app_factory.h"
#include "shell/base_commands.h"
#include "shell/database.h"
#include "shell/main_window.h"
#include "shell/router.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "shell/window_events.h"

namespace zav {
namespace {

struct ConfigJob {
    std::optional<Result<platform::AppConfig>> result;
};

void* config_thread(void* data) {
    auto* job = static_cast<ConfigJob*>(data);
    try {
        job->result = generate_context();
    } catch (const std::exception& e) {
        job->result = fail(e.what());
    } catch (...) {
        job->result = fail("loi khong ro");
    }
    return nullptr;
}

}  // namespace

bool has_hidden_arg(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

platform::AppSpec make_app_spec(const std::vector<std::string>& args, bool hidden_arg) {
    platform::AppSpec spec;
    spec.args = args;
    if (!test_mode()) {
        spec.single_instance = [](std::vector<std::string> a, std::string cwd) {
            if (auto* fw = platform::framework()) on_second_instance(*fw, a, cwd);
        };
    }
    spec.autostart_args = {"--hidden"};
    spec.on_shortcut = on_shortcut_event;
    spec.schemes.emplace_back("shot", shot_protocol);
    spec.setup = [hidden_arg](platform::Framework& fw) { return setup_app(fw, hidden_arg); };
    spec.on_window_event = on_window_event;
    spec.on_screen_changed = on_screen_layout_changed;
    register_capture_commands();
    register_editor_commands();
    register_library_commands();
    spec.invoke = invoke_router;
    return spec;
}

platform::AppConfig build_config_on_large_stack() {
    ConfigJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigStackBytes);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, config_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "khong tao duoc luong 8 MiB de dung cau hinh: %s\n", std::strerror(rc));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        std::fprintf(stderr, "khong dung duoc cau hinh: %s\n",
                     job.result ? job.result->error().c_str() : "khong co ket qua");
        std::exit(101);
    }
    return std::move(**job.result);
}

int run(int argc, char** argv) {
    record_start_instant();
    std::vector<std::string> args(argv, argv + argc);
    const bool hidden_arg = has_hidden_arg(args);
    set_command_line(args);
    platform::AppSpec spec = make_app_spec(args, hidden_arg);
    platform::AppConfig config = build_config_on_large_stack();
    auto app = platform::build_desktop_app(std::move(spec), std::move(config));
    if (!app) {
        // An unrecoverable stop: no log exists yet, only the error output.
        std::fprintf(stderr, "khong chay duoc app: %s\n", app.error().c_str());
        return 101;
    }
    // Never destroyed: task and plain threads may still reach the framework while the process
    // ends, and the process takes every resource back itself.
    platform::App* running = app->release();
    const int code = running->run(on_run_event);
    finish_at_exit();
    return code;
}

void finish_at_exit() {
    // The last settings handed to the saving thread reach the disk; a disk that hangs does not
    // hold the exit.
    if (!flush_settings_saves(kSettingsFlushWait)) log_error("luu cai dat loi: het gio khi thoat");
    // After the exit wait no recording writes any more; closing folds the log into app.db.
    close_database();
}

}  // namespace zav
