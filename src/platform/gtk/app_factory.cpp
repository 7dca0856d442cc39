#include "platform/app_factory.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/test_mode.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/renderer_mode.h"
#include "platform/gtk/single_instance.h"

namespace zav::platform {

Result<std::unique_ptr<App>> build_desktop_app(AppSpec spec, AppConfig config) {
    // The windows' class is the identifier, which the installed desktop entry names as its
    // StartupWMClass. The name goes before GTK starts; the class after, which would otherwise
    // set it again from the name with a capital letter.
    if (!config.identifier.empty()) g_set_prgname(config.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("khong mo duoc man hinh (DISPLAY)");
    if (!config.identifier.empty()) gdk_set_program_class(config.identifier.c_str());
    gtk::choose_web_renderer();
    // The WebDriver may take the views only in test mode and only when it launched us itself.
    const bool automation =
        test_mode() && std::find(spec.args.begin(), spec.args.end(), "--automation") != spec.args.end();
    auto on_second = spec.single_instance;
    const auto args = spec.args;
    // No window exists before start(), so a launch that hands over shows nothing of its own.
    auto app = std::make_unique<gtk::GtkApp>(std::move(spec), std::move(config), automation);
    if (on_second) {
        std::error_code ec;
        const std::string cwd = std::filesystem::current_path(ec).string();
        auto acquired = gtk::SingleInstance::acquire(
            g_get_user_runtime_dir(), app->config().identifier, args, cwd,
            [on_second, queue = app->queue()](std::vector<std::string> a, std::string dir,
                                              gtk::SingleInstance::Answer answer) {
                // Answered from the main loop itself: a loop that hangs must not pass for one
                // that took the launch.
                queue->post([on_second, a = std::move(a), dir = std::move(dir), answer = std::move(answer)] {
                    on_second(a, dir);
                    answer();
                });
            });
        if (!acquired) {
            // Without the guard this launch still runs, as its own instance.
            std::fprintf(stderr, "single instance: %s\n", acquired.error().c_str());
        } else if (acquired->outcome == gtk::SingleInstance::Outcome::HandedOver) {
            // The first instance has been told about this launch; this one ends here.
            std::exit(0);
        } else if (acquired->outcome == gtk::SingleInstance::Outcome::NoAnswer) {
            // Another instance holds the lock but does not answer: a second one beside it would
            // share its files, so this launch ends and leaves it alone.
            std::fprintf(stderr, "%s dang chay nhung khong tra loi trong %lld giay (%s); khong mo them ban thu hai\n",
                         app->config().product_name.c_str(),
                         static_cast<long long>(gtk::SingleInstance::kAnswerWait.count() / 1000),
                         acquired->error.c_str());
            std::exit(1);
        } else {
            app->adopt_single_instance(std::move(acquired->guard));
        }
    }
    if (auto s = app->start(); !s) return fail(s.error());
    return std::unique_ptr<App>(std::move(app));
}

}  // namespace zav::platform
