#pragma once
// An in-process desktop framework for tests: it keeps windows as plain state, records every
// emitted event, posted function, task, exit request and IPC answer, and drives IPC calls and
// window closes through the same handlers the real back end calls. No display is needed.
//
//   zav::test::FakeFramework fw;
//   auto main = fw.add_window("main");
//   zav::platform::set_framework(&fw);   // the destructor clears it again
//   fw.set_invoke_handler(zav::invoke_router);
//   auto answer = fw.invoke("core_info");
//   ASSERT_TRUE(answer->wait());
//   EXPECT_EQ(answer->json()["name"], "ZAV Duza");
//   EXPECT_EQ(fw.events_named("settings-changed").size(), 1u);
//
// Threads: every member may be called from any thread. The "main thread" of the fake is the
// thread that constructed it (on_main_thread() answers for it).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework.h"

namespace zav::test {

using namespace std::chrono_literals;

// The state of one fake window, as the code under test left it.
struct FakeWindowState {
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool capture_excluded = false;
    bool content_fitted = true;
    bool destroyed = false;
    platform::PixelRect rect{0, 0, 800, 600};  // outer rectangle, physical pixels
    double scale = 1.0;
    int min_width = 0;  // physical pixels, as set_min_size left them
    int min_height = 0;
    int show_calls = 0;
    int focus_calls = 0;
    int close_requests = 0;
};

class FakeFramework;

class FakeWindow : public platform::Window {
public:
    FakeWindow(FakeFramework& fw, std::string label, FakeWindowState state);

    // A copy of the current state, and a way for a test to set it up.
    FakeWindowState state() const;
    void set_state(const FakeWindowState& s);
    // Makes a query fail (outer_rect answers none) as when the main loop does not answer.
    void set_unreachable(bool on);

    std::string label() const override { return m_label; }
    void show() override;
    void hide() override;
    void set_focus() override;
    void minimize() override;
    void unminimize() override;
    void maximize() override;
    void unmaximize() override;
    void toggle_maximize() override;
    bool is_maximized() override;
    bool is_minimized() override;
    bool is_visible() override;
    void set_position(int x, int y) override;
    void set_size(int width, int height) override;
    std::optional<platform::PixelRect> outer_rect() override;
    void set_min_size(int width, int height) override;
    double scale_factor() override;
    void set_always_on_top(bool on) override;
    void set_skip_taskbar(bool on) override;
    void show_without_focus() override;
    void show_at_without_focus(int x, int y) override;
    void set_capture_excluded(bool on) override;
    bool capture_excluded() override;
    bool content_fitted() override;
    // Runs the window-event handler's close request; destroys the window when not refused.
    void close() override;
    void destroy() override;

private:
    FakeFramework& m_fw;
    std::string m_label;
    mutable std::mutex m_mutex;
    FakeWindowState m_state;
    bool m_unreachable = false;
};

// Records the one answer of an IPC call (later answers are counted but ignored).
class RecordingResponder : public platform::Responder {
public:
    enum class Kind { None, Json, Bytes, Error };
    void ok_json(std::string json_text) override;
    void ok_bytes(std::string bytes) override;
    void error(std::string text) override;

    // Waits for the first answer; false when none came in time.
    bool wait(std::chrono::milliseconds timeout = 5s);
    Kind kind() const;
    // The JSON answer parsed (null when the answer was not JSON), the raw text of a JSON answer,
    // the bytes of a raw answer, or the error text.
    Json json() const;
    std::string text() const;
    bool is_error() const { return kind() == Kind::Error; }
    int answer_count() const;

private:
    void answer(Kind kind, std::string text);
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Kind m_kind = Kind::None;
    std::string m_text;
    int m_answers = 0;
};
using RecordingResponderPtr = std::shared_ptr<RecordingResponder>;

struct EmittedEvent {
    std::string target;  // the window label, or empty for an event to every window
    std::string event;
    Json payload;
};

class FakeAutostart : public platform::Autostart {
public:
    Status enable() override;
    Status disable() override;
    Result<bool> is_enabled() override;
    bool names_this_program() override;
    void set_failure(std::optional<std::string> text);  // every call fails with it while set
    bool enabled() const;
    void set_foreign_entry();  // an entry exists that starts another program path
    int writes() const;        // successful enable() calls

private:
    mutable std::mutex m_mutex;
    bool m_enabled = false;
    bool m_foreign = false;
    int m_writes = 0;
    std::optional<std::string> m_failure;
};

class FakeShortcuts : public platform::Shortcuts {
public:
    Status parse(std::string_view accel) override;  // platform::parse_accelerator
    Status register_shortcut(std::string_view accel) override;
    Status unregister_all() override;
    // Registering this accelerator fails as when another program holds it.
    void set_taken(std::string accel);
    std::vector<std::string> registered() const;
    int unregister_calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_registered;
    std::set<std::string> m_taken;
    int m_unregister_calls = 0;
};

class FakeTray : public platform::Tray {
public:
    Status create(std::string tooltip, std::string icon_png, std::vector<platform::TrayItem> menu) override;
    Status set_menu(std::vector<platform::TrayItem> menu) override;
    Status set_tooltip(std::string tooltip) override;
    void set_handlers(std::function<void(const std::string& id)> on_menu, std::function<void()> on_click) override;
    // Plays the user: chooses a menu entry, or clicks the icon (nothing when no handler is set).
    void select(const std::string& id);
    void click();
    void set_failure(std::optional<std::string> text);
    bool created() const;
    std::string tooltip() const;
    std::vector<platform::TrayItem> menu() const;

private:
    mutable std::mutex m_mutex;
    bool m_created = false;
    std::string m_tooltip;
    std::vector<platform::TrayItem> m_menu;
    std::optional<std::string> m_failure;
    std::function<void(const std::string& id)> m_on_menu;
    std::function<void()> m_on_click;
};

class FakeFramework : public platform::Framework {
public:
    FakeFramework();
    explicit FakeFramework(platform::AppConfig config);
    // Waits for the tasks still running and clears the process-wide framework if it is this one.
    ~FakeFramework() override;

    // --- set-up by the test -------------------------------------------------------------------
    // Adds a window in the given state (fails the test's expectations silently when the label is
    // taken: the existing window is returned).
    std::shared_ptr<FakeWindow> add_window(const std::string& label, FakeWindowState state = {});
    std::shared_ptr<FakeWindow> fake_window(std::string_view label);
    void set_invoke_handler(platform::InvokeHandler handler);
    void set_window_event_handler(std::function<void(platform::Framework&, platform::WindowEvent&)> h);
    void set_run_event_handler(std::function<void(platform::Framework&, platform::RunEvent&)> h);
    void set_app_data_dir(std::optional<std::filesystem::path> dir);
    // Immediate (the default): post runs fn at once on the calling thread. Queued: posts wait
    // for run_posted(); call_on_main from another thread then waits for it, up to its time-out.
    enum class PostMode { Immediate, Queued };
    void set_post_mode(PostMode mode);
    // Makes create_window fail with this text while set, or only the next `times` calls when
    // times >= 0 (then it clears itself).
    void set_create_failure(std::optional<std::string> text, int times = -1);

    // --- driving ------------------------------------------------------------------------------
    // Calls the invoke handler as a page of window `label` would; an unknown command is answered
    // with not_found_text, as the real framework does.
    RecordingResponderPtr invoke(const std::string& command, const Json& args = Json::object(),
                                 const std::string& label = "main");
    RecordingResponderPtr invoke_raw(const std::string& command, std::string body,
                                     std::map<std::string, std::string> headers, const std::string& label = "main");
    // Runs the queued posts (and those they post) on the calling thread; returns how many ran.
    std::size_t run_posted();
    std::size_t pending_posts() const;
    // Waits until every spawned task has finished; false on time-out.
    bool wait_tasks(std::chrono::milliseconds timeout = 5s);

    // --- what happened ------------------------------------------------------------------------
    std::vector<EmittedEvent> events() const;
    std::vector<EmittedEvent> events_named(std::string_view event) const;
    void clear_events();
    std::vector<int> exit_requests() const;   // every request_exit code, in order
    std::optional<int> exit_code() const;      // set once an exit went through (not refused)
    int pump_calls() const;
    std::size_t tasks_spawned() const;

    FakeAutostart& fake_autostart() { return m_autostart; }
    FakeShortcuts& fake_shortcuts() { return m_shortcuts; }
    FakeTray& fake_tray() { return m_tray; }

    // --- platform::Framework -----------------------------------------------------------------
    const platform::AppConfig& config() const override { return m_config; }
    platform::WindowPtr window(std::string_view label) override;
    std::vector<std::string> window_labels() override;
    Result<platform::WindowPtr> create_window(const platform::WindowDef& def) override;
    void emit(std::string_view event, const Json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
    void post(std::function<void()> fn) override;
    bool call_on_main(std::function<void()> fn, std::chrono::milliseconds timeout) override;
    bool on_main_thread() const override;
    void spawn_task(std::function<void()> fn) override;
    void request_exit(int code) override;
    std::optional<std::filesystem::path> app_data_dir() override;
    void pump_events() override;
    platform::Autostart& autostart() override { return m_autostart; }
    platform::Shortcuts& shortcuts() override { return m_shortcuts; }
    platform::Tray& tray() override { return m_tray; }

private:
    friend class FakeWindow;
    void window_closed(const std::string& label);  // close accepted or destroy: remove + event
    void send_window_event(platform::WindowEvent& ev);

    platform::AppConfig m_config;
    std::thread::id m_main_thread;

    mutable std::mutex m_mutex;  // guards everything below except the services
    std::vector<std::shared_ptr<FakeWindow>> m_windows;
    std::vector<EmittedEvent> m_events;
    platform::InvokeHandler m_invoke;
    std::function<void(platform::Framework&, platform::WindowEvent&)> m_window_handler;
    std::function<void(platform::Framework&, platform::RunEvent&)> m_run_handler;
    std::optional<std::filesystem::path> m_app_data_dir;
    std::optional<std::string> m_create_failure;
    int m_create_failures_left = -1;
    PostMode m_post_mode = PostMode::Immediate;
    std::deque<std::function<void()>> m_posts;
    std::vector<int> m_exit_requests;
    std::optional<int> m_exit_code;
    int m_pump_calls = 0;

    std::mutex m_task_mutex;
    std::condition_variable m_task_cv;
    std::vector<std::thread> m_task_threads;
    std::size_t m_tasks_running = 0;
    std::size_t m_tasks_spawned = 0;

    FakeAutostart m_autostart;
    FakeShortcuts m_shortcuts;
    FakeTray m_tray;
};

}  // namespace zav::test
