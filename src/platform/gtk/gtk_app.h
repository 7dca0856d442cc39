#pragma once
// The desktop framework on GTK 3 + WebKitGTK 4.1: one main loop, one web context shared by every
// web view, the window registry, events, exit requests and the desktop services. Internal to
// platform/gtk; the rest of the program sees platform::Framework and platform::App.
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/framework.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/task_pool.h"

namespace zav::platform::gtk {

class WebWindow;
class XdgAutostart;
class X11Shortcuts;
class IndicatorTray;
class SingleInstance;

class GtkApp final : public Framework, public App {
public:
    // Main thread, after gtk_init. `automation` lets the WebDriver take the web views.
    GtkApp(AppSpec spec, AppConfig config, bool automation);
    ~GtkApp() override;

    // Builds the web context, registers the schemes and creates the configured windows that are
    // created at start. Main thread.
    Status start();
    // Hands the single-instance guard to the app so it lives as long as the loop.
    void adopt_single_instance(std::unique_ptr<SingleInstance> guard);

    // --- App
    int run(std::function<void(Framework&, RunEvent&)> on_run_event) override;

    // --- Framework
    const AppConfig& config() const override { return m_config; }
    WindowPtr window(std::string_view label) override;
    std::vector<std::string> window_labels() override;
    Result<WindowPtr> create_window(const WindowDef& def) override;
    void emit(std::string_view event, const Json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
    void post(std::function<void()> fn) override { m_queue->post(std::move(fn)); }
    bool call_on_main(std::function<void()> fn, std::chrono::milliseconds timeout) override {
        return m_queue->call(std::move(fn), timeout);
    }
    bool on_main_thread() const override { return m_queue->on_main(); }
    void spawn_task(std::function<void()> fn) override { m_pool.spawn(std::move(fn)); }
    void request_exit(int code) override;
    std::optional<std::filesystem::path> app_data_dir() override;
    void pump_events() override;
    Autostart& autostart() override;
    Shortcuts& shortcuts() override;
    Tray& tray() override;

    // --- for the windows and the scheme handlers (main thread)
    const std::shared_ptr<MainQueue>& queue() const { return m_queue; }
    WebKitWebContext* context() const { return m_context; }
    bool automation() const { return m_automation; }
    const AppSpec& spec() const { return m_spec; }
    std::shared_ptr<WebWindow> window_of_view(WebKitWebView* view);
    // Runs the window-event handler; answers whether a close request was refused.
    bool send_window_event(WindowEvent::Kind kind, const std::string& label);
    void window_destroyed(const std::string& label);
    WebKitWebView* automation_view();

private:
    Result<std::shared_ptr<WebWindow>> create_on_main(const WindowDef& def);
    void exit_on_main(int code);
    // SIGTERM, SIGINT and SIGHUP start the same exit as the tray's Quit; a second one ends the
    // process at once. Main thread, from run().
    void install_exit_signals();
    void exit_on_signal(int signo);
    struct ExitSignal {
        GtkApp* app;
        int signo;
    };
    bool m_signal_exit = false;

    AppSpec m_spec;
    AppConfig m_config;
    bool m_automation;
    std::shared_ptr<MainQueue> m_queue;
    TaskPool m_pool;
    WebKitWebContext* m_context = nullptr;

    std::mutex m_windows_mutex;
    std::vector<std::shared_ptr<WebWindow>> m_windows;

    std::function<void(Framework&, RunEvent&)> m_on_run_event;
    bool m_running = false;
    bool m_exiting = false;
    int m_exit_code = 0;
    int m_automation_views = 0;

    std::unique_ptr<XdgAutostart> m_autostart;
    std::unique_ptr<X11Shortcuts> m_shortcuts;
    std::unique_ptr<IndicatorTray> m_tray;
    std::unique_ptr<SingleInstance> m_single_instance;
};

}  // namespace zav::platform::gtk
