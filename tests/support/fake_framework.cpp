/*
 * Stands in for the platform framework in memory: windows, tray, shortcuts and autostart are plain
 * state behind mutexes, and tests read back what the program did to them. Window closes and exit
 * requests are sent through the installed handlers, which can refuse them, and commands go through
 * the invoke handler to a responder that records the answer. Handlers are copied under the lock
 * and called after it is released, because they call back into the same objects. Posted functions
 * run at once or wait in a queue for run_posted, depending on the post mode, while tasks run on
 * real threads that the destructor joins.
 */
#include "support/fake_framework.h"

#include <algorithm>

namespace zav::test {

using platform::PixelRect;

// ------------------------------------------------------------------------------------ window

FakeWindow::FakeWindow(FakeFramework& fw, std::string label, FakeWindowState state)
    : m_fw(fw), m_label(std::move(label)), m_state(state) {}

// Returns a copy, so a test can check several fields of one consistent moment while other threads
// change the window.
FakeWindowState FakeWindow::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

void FakeWindow::set_state(const FakeWindowState& s) {
    std::lock_guard lock(m_mutex);
    m_state = s;
}

// The flag is separate from the window state: outer_rect then answers nullopt while the stored
// rectangle is kept.
void FakeWindow::set_unreachable(bool on) {
    std::lock_guard lock(m_mutex);
    m_unreachable = on;
}

// Leaves focus and the minimized flag as they are, so code that wants the window in front must
// also call unminimize and set_focus, and a test can tell if it did not.
void FakeWindow::show() {
    std::lock_guard lock(m_mutex);
    m_state.visible = true;
    ++m_state.show_calls;
}

void FakeWindow::hide() {
    std::lock_guard lock(m_mutex);
    m_state.visible = false;
    // A hidden window cannot keep the focus; showing it again does not give it back.
    m_state.focused = false;
}

void FakeWindow::set_focus() {
    std::lock_guard lock(m_mutex);
    m_state.focused = true;
    ++m_state.focus_calls;
}

void FakeWindow::minimize() {
    std::lock_guard lock(m_mutex);
    m_state.minimized = true;
}

void FakeWindow::unminimize() {
    std::lock_guard lock(m_mutex);
    m_state.minimized = false;
}

void FakeWindow::maximize() {
    std::lock_guard lock(m_mutex);
    m_state.maximized = true;
}

void FakeWindow::unmaximize() {
    std::lock_guard lock(m_mutex);
    m_state.maximized = false;
}

void FakeWindow::toggle_maximize() {
    std::lock_guard lock(m_mutex);
    m_state.maximized = !m_state.maximized;
}

bool FakeWindow::is_maximized() {
    std::lock_guard lock(m_mutex);
    return m_state.maximized;
}

bool FakeWindow::is_minimized() {
    std::lock_guard lock(m_mutex);
    return m_state.minimized;
}

bool FakeWindow::is_visible() {
    std::lock_guard lock(m_mutex);
    return m_state.visible;
}

void FakeWindow::set_position(int x, int y) {
    std::lock_guard lock(m_mutex);
    // Moving keeps the size, so it is read before the rectangle is replaced. A rectangle {0, 0,
    // 300, 200} moved to (-20000, -20000) becomes {-20000, -20000, -19700, -19800}.
    const int w = m_state.rect.width(), h = m_state.rect.height();
    m_state.rect = PixelRect{x, y, x + w, y + h};
}

// The top left corner stays fixed; only the right and bottom edges move.
void FakeWindow::set_size(int width, int height) {
    std::lock_guard lock(m_mutex);
    m_state.rect.right = m_state.rect.left + width;
    m_state.rect.bottom = m_state.rect.top + height;
}

std::optional<PixelRect> FakeWindow::outer_rect() {
    std::lock_guard lock(m_mutex);
    if (m_unreachable) return std::nullopt;
    return m_state.rect;
}

void FakeWindow::set_min_size(int width, int height) {
    std::lock_guard lock(m_mutex);
    m_state.min_width = width;
    m_state.min_height = height;
}

double FakeWindow::scale_factor() {
    std::lock_guard lock(m_mutex);
    return m_state.scale;
}

void FakeWindow::set_always_on_top(bool on) {
    std::lock_guard lock(m_mutex);
    m_state.always_on_top = on;
}

void FakeWindow::set_skip_taskbar(bool on) {
    std::lock_guard lock(m_mutex);
    m_state.skip_taskbar = on;
}

// Counts in show_calls just as show() does; the focused flag is left untouched.
void FakeWindow::show_without_focus() {
    std::lock_guard lock(m_mutex);
    m_state.visible = true;
    ++m_state.show_calls;
}

void FakeWindow::show_at_without_focus(int x, int y) {
    // The move comes first so that a hidden window never appears at its old place. No lock is
    // taken here because both calls take m_mutex themselves.
    set_position(x, y);
    show_without_focus();
}

void FakeWindow::set_capture_excluded(bool on) {
    std::lock_guard lock(m_mutex);
    m_state.capture_excluded = on;
}

bool FakeWindow::capture_excluded() {
    std::lock_guard lock(m_mutex);
    return m_state.capture_excluded;
}

bool FakeWindow::content_fitted() {
    std::lock_guard lock(m_mutex);
    return m_state.content_fitted;
}

// Plays a user's close: the handler sees CloseRequested first, and the window is destroyed only if
// the event comes back without prevented set.
void FakeWindow::close() {
    {
        std::lock_guard lock(m_mutex);
        // A destroyed window sends no further requests, so close_requests counts only those made
        // while it existed.
        if (m_state.destroyed) return;
        ++m_state.close_requests;
    }
    platform::WindowEvent ev;
    ev.kind = platform::WindowEvent::Kind::CloseRequested;
    ev.label = m_label;
    // The lock must be free by now, since the handler may hide this very window and would need the
    // same mutex.
    m_fw.send_window_event(ev);
    if (!ev.prevented) destroy();
}

void FakeWindow::destroy() {
    {
        std::lock_guard lock(m_mutex);
        // Makes a second destroy do nothing, so Destroyed is sent once per window.
        if (m_state.destroyed) return;
        m_state.destroyed = true;
        m_state.visible = false;
    }
    // The framework drops its list entry in this call and still reads the label afterwards, so the
    // caller must hold a shared_ptr to the window until it returns.
    m_fw.window_closed(m_label);
}

// --------------------------------------------------------------------------------- responder

void RecordingResponder::answer(Kind kind, std::string text) {
    {
        std::lock_guard lock(m_mutex);
        // Counted before the check below, so a command that answers twice shows up in answer_count
        // while the first kind and text are kept.
        ++m_answers;
        if (m_kind != Kind::None) return;
        m_kind = kind;
        m_text = std::move(text);
    }
    m_cv.notify_all();
}

void RecordingResponder::ok_json(std::string json_text) { answer(Kind::Json, std::move(json_text)); }
void RecordingResponder::ok_bytes(std::string bytes) { answer(Kind::Bytes, std::move(bytes)); }
void RecordingResponder::error(std::string text) { answer(Kind::Error, std::move(text)); }

bool RecordingResponder::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Returns true at once if the answer came earlier, and false if the time runs out first. The
    // predicate also covers spurious wake-ups.
    return m_cv.wait_for(lock, timeout, [&] { return m_kind != Kind::None; });
}

RecordingResponder::Kind RecordingResponder::kind() const {
    std::lock_guard lock(m_mutex);
    return m_kind;
}

Json RecordingResponder::json() const {
    std::lock_guard lock(m_mutex);
    // Before an answer, or after bytes or an error, the result is a null value. Exceptions are off
    // in the parse below, so malformed text gives a discarded value instead of a throw.
    if (m_kind != Kind::Json) return Json();
    return Json::parse(m_text, nullptr, false);
}

// Gives the raw text of whichever kind was answered, or an empty string while there is no answer.
std::string RecordingResponder::text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

int RecordingResponder::answer_count() const {
    std::lock_guard lock(m_mutex);
    return m_answers;
}

// ---------------------------------------------------------------------------------- services

Status FakeAutostart::enable() {
    std::lock_guard lock(m_mutex);
    // The failure is checked before anything changes, so a failed enable leaves the entry and the
    // write count as they were.
    if (m_failure) return fail(*m_failure);
    m_enabled = true;
    // Enabling takes over an entry that named another program, so names_this_program is true again
    // afterwards.
    m_foreign = false;
    ++m_writes;
    return {};
}

bool FakeAutostart::names_this_program() {
    std::lock_guard lock(m_mutex);
    return !m_foreign;
}

// Models an autostart entry that is present but points to another program: is_enabled says true
// while names_this_program says false.
void FakeAutostart::set_foreign_entry() {
    std::lock_guard lock(m_mutex);
    m_enabled = true;
    m_foreign = true;
}

int FakeAutostart::writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

// Does not count as a write and leaves the foreign flag alone.
Status FakeAutostart::disable() {
    std::lock_guard lock(m_mutex);
    if (m_failure) return fail(*m_failure);
    m_enabled = false;
    return {};
}

Result<bool> FakeAutostart::is_enabled() {
    std::lock_guard lock(m_mutex);
    if (m_failure) return fail(*m_failure);
    return m_enabled;
}

// The failure applies to every later enable, disable and is_enabled until it is cleared with
// nullopt.
void FakeAutostart::set_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

// Unlike is_enabled, this reads the flag even while a failure is set, so a test can check that a
// failed call changed nothing.
bool FakeAutostart::enabled() const {
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

// Uses the platform's own parser, so the fake refuses the same texts; only the error is passed on
// and the parsed value is dropped.
Status FakeShortcuts::parse(std::string_view accel) {
    auto parsed = platform::parse_accelerator(accel);
    if (!parsed) return fail(parsed.error());
    return {};
}

Status FakeShortcuts::register_shortcut(std::string_view accel) {
    if (auto p = parse(accel); !p) return p;
    std::lock_guard lock(m_mutex);
    // Taken shortcuts are compared as exact text, so a test must give set_taken the same spelling
    // that the program registers.
    if (m_taken.contains(std::string(accel))) return fail("phim tat da bi chuong trinh khac giu");
    // Duplicates are not refused: registering one text twice lists it twice.
    m_registered.emplace_back(accel);
    return {};
}

// Counts each call, even with nothing registered, and keeps the taken set, since those keys belong
// to other programs.
Status FakeShortcuts::unregister_all() {
    std::lock_guard lock(m_mutex);
    m_registered.clear();
    ++m_unregister_calls;
    return {};
}

void FakeShortcuts::set_taken(std::string accel) {
    std::lock_guard lock(m_mutex);
    m_taken.insert(std::move(accel));
}

std::vector<std::string> FakeShortcuts::registered() const {
    std::lock_guard lock(m_mutex);
    return m_registered;
}

int FakeShortcuts::unregister_calls() const {
    std::lock_guard lock(m_mutex);
    return m_unregister_calls;
}

// The second string is accepted and ignored. A set failure returns before m_created changes, so
// created() stays false.
Status FakeTray::create(std::string tooltip, std::string, std::vector<platform::TrayItem> menu) {
    std::lock_guard lock(m_mutex);
    if (m_failure) return fail(*m_failure);
    m_created = true;
    m_tooltip = std::move(tooltip);
    m_menu = std::move(menu);
    return {};
}

Status FakeTray::set_menu(std::vector<platform::TrayItem> menu) {
    std::lock_guard lock(m_mutex);
    if (m_failure) return fail(*m_failure);
    m_menu = std::move(menu);
    return {};
}

Status FakeTray::set_tooltip(std::string tooltip) {
    std::lock_guard lock(m_mutex);
    if (m_failure) return fail(*m_failure);
    m_tooltip = std::move(tooltip);
    return {};
}

void FakeTray::set_handlers(std::function<void(const std::string& id)> on_menu, std::function<void()> on_click) {
    std::lock_guard lock(m_mutex);
    m_on_menu = std::move(on_menu);
    m_on_click = std::move(on_click);
}

// Passes on any id without looking it up in the menu, which lets tests send ids that no entry has.
void FakeTray::select(const std::string& id) {
    std::function<void(const std::string&)> fn;
    {
        std::lock_guard lock(m_mutex);
        fn = m_on_menu;
    }
    // Called without the lock because a menu handler may change the menu or tooltip, and those
    // calls lock m_mutex.
    if (fn) fn(id);
}

void FakeTray::click() {
    std::function<void()> fn;
    {
        std::lock_guard lock(m_mutex);
        fn = m_on_click;
    }
    if (fn) fn();
}

void FakeTray::set_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

bool FakeTray::created() const {
    std::lock_guard lock(m_mutex);
    return m_created;
}

std::string FakeTray::tooltip() const {
    std::lock_guard lock(m_mutex);
    return m_tooltip;
}

std::vector<platform::TrayItem> FakeTray::menu() const {
    std::lock_guard lock(m_mutex);
    return m_menu;
}

// -------------------------------------------------------------------------------- framework

namespace {
// Only describes the windows. Neither constructor creates them, so a test adds the ones it needs
// and can also run with none.
platform::AppConfig default_config() {
    platform::AppConfig c;
    c.product_name = "ZAV Duza";
    c.version = "0.1.1";
    c.identifier = "vn.zav.shot";
    platform::WindowDef main;
    main.label = "main";
    main.page = "index.html";
    main.width = 1080;
    main.height = 760;
    main.min_width = 820;
    main.min_height = 560;
    main.center = true;
    platform::WindowDef bar;
    bar.label = "bar";
    bar.page = "bar.html";
    bar.width = 420;
    bar.height = 56;
    bar.resizable = false;
    bar.always_on_top = true;
    bar.skip_taskbar = true;
    bar.create_at_start = false;
    c.windows = {main, bar};
    // No page assets exist here, so each lookup reports a missing asset.
    c.find_asset = [](std::string_view) -> std::optional<platform::Asset> { return std::nullopt; };
    return c;
}
}  // namespace

FakeFramework::FakeFramework() : FakeFramework(default_config()) {}

FakeFramework::FakeFramework(platform::AppConfig config)
    : m_config(std::move(config)), m_main_thread(std::this_thread::get_id()) {}

// Waits for the running tasks, then joins their threads, because the tasks use this object and
// must end before its members go.
FakeFramework::~FakeFramework() {
    std::vector<std::thread> threads;
    {
        std::unique_lock lock(m_task_mutex);
        m_task_cv.wait_for(lock, 30s, [&] { return m_tasks_running == 0; });
        // The threads are moved out and joined after the lock is released: a task takes
        // m_task_mutex as its last step, so joining under it would deadlock.
        threads.swap(m_task_threads);
    }
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
    // Clears the global pointer only if it still names this object; a test may have installed
    // another framework since.
    if (platform::framework() == this) platform::set_framework(nullptr);
}

// Labels are unique. If the label exists, the existing window is returned and the given state is
// ignored.
std::shared_ptr<FakeWindow> FakeFramework::add_window(const std::string& label, FakeWindowState state) {
    std::lock_guard lock(m_mutex);
    for (auto& w : m_windows)
        if (w->label() == label) return w;
    auto w = std::make_shared<FakeWindow>(*this, label, state);
    m_windows.push_back(w);
    return w;
}

std::shared_ptr<FakeWindow> FakeFramework::fake_window(std::string_view label) {
    std::lock_guard lock(m_mutex);
    for (auto& w : m_windows)
        if (w->label() == label) return w;
    return nullptr;
}

void FakeFramework::set_invoke_handler(platform::InvokeHandler handler) {
    std::lock_guard lock(m_mutex);
    m_invoke = std::move(handler);
}

void FakeFramework::set_window_event_handler(std::function<void(platform::Framework&, platform::WindowEvent&)> h) {
    std::lock_guard lock(m_mutex);
    m_window_handler = std::move(h);
}

void FakeFramework::set_run_event_handler(std::function<void(platform::Framework&, platform::RunEvent&)> h) {
    std::lock_guard lock(m_mutex);
    m_run_handler = std::move(h);
}

void FakeFramework::set_app_data_dir(std::optional<std::filesystem::path> dir) {
    std::lock_guard lock(m_mutex);
    m_app_data_dir = std::move(dir);
}

void FakeFramework::set_post_mode(PostMode mode) {
    std::lock_guard lock(m_mutex);
    m_post_mode = mode;
}

// With times = 2 the next two create_window calls fail and the third works. With 0 the count is
// never used and each call fails until the failure is replaced.
void FakeFramework::set_create_failure(std::optional<std::string> text, int times) {
    std::lock_guard lock(m_mutex);
    m_create_failure = std::move(text);
    m_create_failures_left = times;
}

RecordingResponderPtr FakeFramework::invoke(const std::string& command, const Json& args, const std::string& label) {
    platform::IpcRequest req;
    req.command = command;
    req.window_label = label;
    req.content_type = "application/json";
    req.body = args.dump();
    req.headers["content-type"] = req.content_type;
    auto responder = std::make_shared<RecordingResponder>();
    platform::InvokeHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_invoke;
    }
    // An absent handler and one that returns false both end in the not-found error. Otherwise the
    // answer may come later from a task, so callers wait on the responder.
    if (!handler || !handler(std::move(req), responder)) responder->error(platform::not_found_text(command));
    return responder;
}

RecordingResponderPtr FakeFramework::invoke_raw(const std::string& command, std::string body,
                                                std::map<std::string, std::string> headers, const std::string& label) {
    platform::IpcRequest req;
    req.command = command;
    req.window_label = label;
    req.content_type = "application/octet-stream";
    req.body = std::move(body);
    for (auto& [k, v] : headers) {
        std::string name = k;
        // Header names are stored in lower case, so "X-Name" is found as "x-name". The unsigned
        // char parameter matters, since tolower is undefined for negative values.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        req.headers[name] = v;
    }
    // Set after the copied headers, so it replaces any content type the caller passed.
    req.headers["content-type"] = req.content_type;
    auto responder = std::make_shared<RecordingResponder>();
    platform::InvokeHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_invoke;
    }
    if (!handler || !handler(std::move(req), responder)) responder->error(platform::not_found_text(command));
    return responder;
}

// Runs the queue in posting order until it is empty and returns how many ran. Functions posted by
// a running function are run and counted in the same call.
std::size_t FakeFramework::run_posted() {
    std::size_t n = 0;
    while (true) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            if (m_posts.empty()) return n;
            // Taken off the queue before the call, so the lock is free while it runs and it can
            // post more.
            fn = std::move(m_posts.front());
            m_posts.pop_front();
        }
        fn();
        ++n;
    }
}

std::size_t FakeFramework::pending_posts() const {
    std::lock_guard lock(m_mutex);
    return m_posts.size();
}

// True once no task is running, also when none was started. The finished threads stay in the list
// until the destructor joins them.
bool FakeFramework::wait_tasks(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_task_mutex);
    return m_task_cv.wait_for(lock, timeout, [&] { return m_tasks_running == 0; });
}

std::vector<EmittedEvent> FakeFramework::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<EmittedEvent> FakeFramework::events_named(std::string_view event) const {
    std::lock_guard lock(m_mutex);
    std::vector<EmittedEvent> out;
    for (const auto& e : m_events)
        if (e.event == event) out.push_back(e);
    return out;
}

void FakeFramework::clear_events() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

std::vector<int> FakeFramework::exit_requests() const {
    std::lock_guard lock(m_mutex);
    return m_exit_requests;
}

std::optional<int> FakeFramework::exit_code() const {
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

int FakeFramework::pump_calls() const {
    std::lock_guard lock(m_mutex);
    return m_pump_calls;
}

std::size_t FakeFramework::tasks_spawned() const {
    // This method is const, so the mutex is const here too, and locking needs the cast.
    std::lock_guard lock(const_cast<std::mutex&>(m_task_mutex));
    return m_tasks_spawned;
}

platform::WindowPtr FakeFramework::window(std::string_view label) { return fake_window(label); }

std::vector<std::string> FakeFramework::window_labels() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (auto& w : m_windows) out.push_back(w->label());
    return out;
}

Result<platform::WindowPtr> FakeFramework::create_window(const platform::WindowDef& def) {
    {
        std::lock_guard lock(m_mutex);
        if (m_create_failure) {
            std::string text = *m_create_failure;
            // Checked before the label, so a call with a duplicate label also uses up one of the
            // counted failures.
            if (m_create_failures_left > 0 && --m_create_failures_left == 0) m_create_failure.reset();
            return fail(std::move(text));
        }
        for (auto& w : m_windows)
            if (w->label() == def.label) return fail("cua so " + def.label + " da co");
    }
    FakeWindowState s;
    s.visible = def.visible;
    // A window created hidden does not start with the focus, even if its definition asks for it.
    s.focused = def.visible && def.focus;
    s.always_on_top = def.always_on_top;
    s.skip_taskbar = def.skip_taskbar;
    const int x = def.x.value_or(0), y = def.y.value_or(0);
    s.rect = PixelRect{x, y, x + def.width, y + def.height};
    // Outside the locked block, because add_window locks m_mutex again.
    return platform::WindowPtr(add_window(def.label, s));
}

// Events are recorded, not delivered: tests read them back through events_named. The empty target
// marks a broadcast.
void FakeFramework::emit(std::string_view event, const Json& payload) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(EmittedEvent{"", std::string(event), payload});
}

void FakeFramework::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(EmittedEvent{std::string(label), std::string(event), payload});
}

void FakeFramework::post(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        if (m_post_mode == PostMode::Queued) {
            m_posts.push_back(std::move(fn));
            return;
        }
    }
    // In the immediate mode the function runs on the calling thread, whichever that is, before
    // post returns.
    fn();
}

bool FakeFramework::call_on_main(std::function<void()> fn, std::chrono::milliseconds timeout) {
    bool queued;
    {
        std::lock_guard lock(m_mutex);
        // Queues only for a call from another thread. The main thread is the one expected to empty
        // the queue, so waiting there would just run into the time-out.
        queued = m_post_mode == PostMode::Queued && !on_main_thread();
    }
    if (!queued) {
        fn();
        return true;
    }
    // The caller keeps its own copy of the flag so a late run after the time-out stays harmless.
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    post([fn = std::move(fn), done] {
        // Runs before the lock is taken, so a slow function does not hold the mutex the waiting
        // caller needs to wake at its time-out.
        fn();
        std::lock_guard lock(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->m);
    // False means the time ran out, but the function stays queued and may still run later, so
    // whatever it captures must live that long.
    return done->cv.wait_for(lock, timeout, [&] { return done->done; });
}

bool FakeFramework::on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

void FakeFramework::spawn_task(std::function<void()> fn) {
    // Held until the thread is in the list. A task that ends at once waits for this lock before it
    // lowers the count, so the destructor cannot see zero and miss its thread.
    std::lock_guard lock(m_task_mutex);
    ++m_tasks_running;
    ++m_tasks_spawned;
    m_task_threads.emplace_back([this, fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            // A task body that throws must not end the test process; the command's own code is
            // responsible for answering its responder.
        }
        std::lock_guard lock(m_task_mutex);
        --m_tasks_running;
        m_task_cv.notify_all();
    });
}

// Follows the exit in two steps: ExitRequested, which the handler can refuse, then Exit, which is
// final. The process itself keeps running; only the code is stored.
void FakeFramework::request_exit(int code) {
    std::function<void(platform::Framework&, platform::RunEvent&)> handler;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the handler is asked, so refused requests are listed too.
        m_exit_requests.push_back(code);
        handler = m_run_handler;
    }
    platform::RunEvent ev;
    ev.kind = platform::RunEvent::Kind::ExitRequested;
    ev.exit_code = code;
    if (handler) handler(*this, ev);
    if (ev.prevented) return;
    platform::RunEvent final_ev;
    final_ev.kind = platform::RunEvent::Kind::Exit;
    final_ev.exit_code = code;
    if (handler) handler(*this, final_ev);
    std::lock_guard lock(m_mutex);
    // The first accepted code wins: accepted requests for 0 and then 3 leave exit_requests as {0,
    // 3} and exit_code as 0.
    if (!m_exit_code) m_exit_code = code;
}

std::optional<std::filesystem::path> FakeFramework::app_data_dir() {
    std::lock_guard lock(m_mutex);
    return m_app_data_dir;
}

void FakeFramework::pump_events() {
    {
        std::lock_guard lock(m_mutex);
        ++m_pump_calls;
    }
    // Pumping runs the queued functions on the calling thread, so a loop that waits by pumping
    // still lets posted work progress.
    run_posted();
}

void FakeFramework::window_closed(const std::string& label) {
    {
        std::lock_guard lock(m_mutex);
        // Removed before the event goes out, so a handler that looks up the label finds no window,
        // and the label can be used again.
        std::erase_if(m_windows, [&](const auto& w) { return w->label() == label; });
    }
    platform::WindowEvent ev;
    ev.kind = platform::WindowEvent::Kind::Destroyed;
    ev.label = label;
    send_window_event(ev);
}

// The event is passed by reference because the handler answers through it: close() reads prevented
// after this returns. Without a handler the event is left unchanged.
void FakeFramework::send_window_event(platform::WindowEvent& ev) {
    std::function<void(platform::Framework&, platform::WindowEvent&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_window_handler;
    }
    if (handler) handler(*this, ev);
}

}  // namespace zav::test
