#include "platform/gtk/gtk_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "base/log.h"
#include "platform/gtk/indicator_tray.h"
#include "platform/gtk/schemes.h"
#include "platform/gtk/screen_watch.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/web_process/bytes_channel.h"
#include "platform/gtk/web_window.h"
#include "platform/gtk/x11_shortcuts.h"
#include "platform/gtk/xdg_autostart.h"

namespace zav::platform::gtk {
namespace {

std::filesystem::path exe_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

// The folder of the web process extension that carries big byte answers (bytes_channel.h):
// beside the program in a build, in its library folder once installed. None is found when the
// module is missing; then those answers go through the URI scheme like the others.
std::string bytes_extension_dir() {
    const std::filesystem::path bin = exe_path().parent_path();
    if (bin.empty()) return {};
    const std::filesystem::path installed = bin.parent_path() / ZAV_INSTALL_LIBDIR / "zav-duza" / "web-extensions";
    for (const auto& dir : {bin / "web-extensions", installed}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(dir / kBytesExtensionFile, ec)) return dir.string();
    }
    return {};
}

void on_initialize_extensions(WebKitWebContext* context, gpointer) {
    const std::string dir = bytes_extension_dir();
    if (!dir.empty()) webkit_web_context_set_web_extensions_directory(context, dir.c_str());
}

void set_default_icon(const std::string& png) {
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pb);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkApp*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->config().product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(app->config().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), app);
}

}  // namespace

GtkApp::GtkApp(AppSpec spec, AppConfig config, bool automation)
    : m_spec(std::move(spec)), m_config(std::move(config)), m_automation(automation), m_queue(MainQueue::create()) {
    const std::filesystem::path runtime = g_get_user_runtime_dir();
    m_autostart = std::make_unique<XdgAutostart>(m_config.product_name, m_config.identifier, exe_path(),
                                                 m_spec.autostart_args, g_get_user_config_dir());
    m_shortcuts = std::make_unique<X11Shortcuts>([this](const std::string& accel, ShortcutState state) {
        if (!m_spec.on_shortcut) return;
        m_queue->post([this, accel, state] { m_spec.on_shortcut(accel, state); });
    });
    m_tray = std::make_unique<IndicatorTray>(m_queue, m_config.identifier, runtime / (m_config.identifier + "-icons"));
}

GtkApp::~GtkApp() {
    if (framework() == this) set_framework(nullptr);
    m_queue->close();
    m_single_instance.reset();
    m_shortcuts.reset();
}

Status GtkApp::start() {
    m_context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_signal_connect(m_context, "initialize-web-extensions", G_CALLBACK(on_initialize_extensions), nullptr);
    if (m_automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    register_schemes(*this);
    set_default_icon(m_config.icon_png);
    watch_screen_layout([this] {
        if (!m_spec.on_screen_changed) return;
        try {
            m_spec.on_screen_changed(*this);
        } catch (...) {
        }
    });
    for (const auto& def : m_config.windows) {
        if (!def.create_at_start) continue;
        auto w = create_on_main(def);
        if (!w) return fail(w.error());
    }
    return {};
}

void GtkApp::adopt_single_instance(std::unique_ptr<SingleInstance> guard) { m_single_instance = std::move(guard); }

int GtkApp::run(std::function<void(Framework&, RunEvent&)> on_run_event) {
    m_on_run_event = std::move(on_run_event);
    set_framework(this);
    m_running = true;
    // Set-up runs once the loop turns, before anything else that was posted.
    m_queue->post([this] {
        if (!m_spec.setup) return;
        Status s;
        try {
            s = m_spec.setup(*this);
        } catch (const std::exception& e) {
            s = fail(e.what());
        }
        if (!s) {
            // Only the error output: set-up may have failed before the data directory was
            // chosen, and the log must never land in the folder the program was started from.
            std::fprintf(stderr, "setup loi: %s\n", s.error().c_str());
            m_exiting = true;
            m_exit_code = 1;
            gtk_main_quit();
        }
    });
    install_exit_signals();
    gtk_main();
    m_running = false;
    return m_exit_code;
}

void GtkApp::install_exit_signals() {
    // GLib turns each signal into a main-loop source, so the handler itself does nothing but
    // wake the loop; the exit then runs where every exit runs.
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int signo : kSignals) {
        auto* source = new ExitSignal{this, signo};
        g_unix_signal_add_full(
            G_PRIORITY_HIGH, signo,
            [](gpointer data) -> gboolean {
                auto* sig = static_cast<ExitSignal*>(data);
                sig->app->exit_on_signal(sig->signo);
                return G_SOURCE_CONTINUE;
            },
            source, [](gpointer data) { delete static_cast<ExitSignal*>(data); });
    }
}

void GtkApp::exit_on_signal(int signo) {
    // A second signal (while the first one's exit is under way, or after an editor's question
    // refused it) means the user or the session will not wait: end now, leaving a recording
    // to the recovery of the next start.
    if (m_signal_exit) _exit(128 + signo);
    m_signal_exit = true;
    exit_on_main(0);
}

WindowPtr GtkApp::window(std::string_view label) {
    std::lock_guard lock(m_windows_mutex);
    for (auto& w : m_windows)
        if (w->label() == label) return w;
    return nullptr;
}

std::vector<std::string> GtkApp::window_labels() {
    std::lock_guard lock(m_windows_mutex);
    std::vector<std::string> out;
    for (auto& w : m_windows) out.push_back(w->label());
    return out;
}

Result<std::shared_ptr<WebWindow>> GtkApp::create_on_main(const WindowDef& def) {
    if (window(def.label)) return fail("cua so " + def.label + " da co");
    auto w = WebWindow::create(*this, def);
    if (!w) return fail(w.error());
    std::lock_guard lock(m_windows_mutex);
    m_windows.push_back(*w);
    return *w;
}

Result<WindowPtr> GtkApp::create_window(const WindowDef& def) {
    Result<WindowPtr> out = fail("vong lap chinh khong tra loi");
    m_queue->call(
        [&] {
            auto w = create_on_main(def);
            if (w)
                out = WindowPtr(*w);
            else
                out = fail(w.error());
        },
        kMainWait);
    return out;
}

void GtkApp::emit(std::string_view event, const Json& payload) {
    std::string name(event);
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto send = [this, name = std::move(name), text = std::move(text)] {
        std::vector<std::shared_ptr<WebWindow>> all;
        {
            std::lock_guard lock(m_windows_mutex);
            all = m_windows;
        }
        for (auto& w : all) w->emit_now(name, text);
    };
    if (on_main_thread())
        send();
    else
        post(std::move(send));
}

void GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    std::string target(label), name(event);
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto send = [this, target = std::move(target), name = std::move(name), text = std::move(text)] {
        std::shared_ptr<WebWindow> w;
        {
            std::lock_guard lock(m_windows_mutex);
            for (auto& c : m_windows)
                if (c->label() == target) w = c;
        }
        if (w)
            w->emit_now(name, text);
        else
            log_error("su kien " + name + ": khong co cua so " + target);
    };
    if (on_main_thread())
        send();
    else
        post(std::move(send));
}

void GtkApp::request_exit(int code) {
    post([this, code] { exit_on_main(code); });
}

void GtkApp::exit_on_main(int code) {
    if (m_exiting || !m_running) return;
    RunEvent requested;
    requested.kind = RunEvent::Kind::ExitRequested;
    requested.exit_code = code;
    try {
        if (m_on_run_event) m_on_run_event(*this, requested);
    } catch (...) {
    }
    if (requested.prevented) return;
    m_exiting = true;
    RunEvent final_event;
    final_event.kind = RunEvent::Kind::Exit;
    final_event.exit_code = code;
    try {
        if (m_on_run_event) m_on_run_event(*this, final_event);
    } catch (...) {
    }
    m_exit_code = code;
    gtk_main_quit();
}

std::optional<std::filesystem::path> GtkApp::app_data_dir() {
    const char* base = g_get_user_data_dir();
    if (!base || !*base || m_config.identifier.empty()) return std::nullopt;
    return std::filesystem::path(base) / m_config.identifier;
}

void GtkApp::pump_events() {
    // Bounded, so a source that keeps itself ready cannot hold the caller here.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

Autostart& GtkApp::autostart() { return *m_autostart; }
Shortcuts& GtkApp::shortcuts() { return *m_shortcuts; }
Tray& GtkApp::tray() { return *m_tray; }

std::shared_ptr<WebWindow> GtkApp::window_of_view(WebKitWebView* view) {
    if (!view) return nullptr;
    std::lock_guard lock(m_windows_mutex);
    for (auto& w : m_windows)
        if (w->view() == view) return w;
    return nullptr;
}

bool GtkApp::send_window_event(WindowEvent::Kind kind, const std::string& label) {
    WindowEvent ev;
    ev.kind = kind;
    ev.label = label;
    try {
        if (m_spec.on_window_event) m_spec.on_window_event(*this, ev);
    } catch (...) {
    }
    return ev.prevented;
}

void GtkApp::window_destroyed(const std::string& label) {
    bool none_left = false;
    {
        std::lock_guard lock(m_windows_mutex);
        std::erase_if(m_windows, [&](const auto& w) { return w->label() == label; });
        none_left = m_windows.empty();
    }
    send_window_event(WindowEvent::Kind::Destroyed, label);
    // With its last window gone the program has nothing left to show; ending the automation
    // session closes every view this way, and the process must then end by itself.
    if (none_left && m_running && !m_exiting) exit_on_main(0);
}

WebKitWebView* GtkApp::automation_view() {
    if (m_automation_views++ == 0) {
        if (auto main = std::dynamic_pointer_cast<WebWindow>(window("main"))) return main->view();
    }
    WindowDef def;
    def.label = "automation-" + std::to_string(m_automation_views);
    def.page = "about:blank";
    def.decorations = true;
    auto w = create_on_main(def);
    return w ? (*w)->view() : nullptr;
}

}  // namespace zav::platform::gtk
