#pragma once
// The desktop framework seam: windows with web views, the IPC channel between pages and native
// code, events, custom URI schemes, the main loop, the task pool, and the desktop services
// (single instance, autostart, global shortcuts, tray). The real back end lives in
// platform/gtk (GTK 3 + WebKitGTK 4.1); tests use the in-process fake of tests/support.
//
// Threads: GTK and WebKit are main-thread only, but every member here may be called from any
// thread unless its comment says otherwise. Setters called off the main thread are posted to the
// main loop in call order; queries wait for the main loop at most kMainWait and answer empty
// (or false) when it does not come.
//
// Page bridge: every page gets, at document start, the global object `window.__ZAV__`:
//   invoke(command, args?, options?) -> Promise   args: an object (sent as JSON) or a Uint8Array
//                                                  (sent raw); options.headers adds request
//                                                  headers. Resolves with the JSON result (or an
//                                                  ArrayBuffer for a raw answer), rejects with the
//                                                  error text.
//   listen(event, handler) -> Promise<unlisten>    handler receives { event, payload }
//   unlisten(event, handler)
//   startDragging()                                native move drag of the page's window
//   startResizeDragging(edge)                      "n", "ne", "e", "se", "s", "sw", "w", "nw"
//   toggleMaximize()
// A primary-button press on an element marked data-drag-region (not inside a button, input,
// select, textarea, link, contenteditable or [data-no-drag] element) starts the move drag by
// itself; a double click there toggles maximise.
// Pages reach nothing else of the native side.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zav::platform {

inline constexpr std::chrono::milliseconds kMainWait{2000};

// A rectangle in physical pixels of the virtual screen; right and bottom exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Units: every size and position this seam takes or answers (WindowDef, Window's setters and
// outer_rect) is in physical pixels of the virtual screen, the space of the monitor list. The
// back end alone turns them into its toolkit's units. Callers that think in logical pixels
// (CSS pixels of a page drawn at the monitor's scale) convert once, with physical_def or by
// multiplying with the monitor's scale. The application configuration's window entries are the
// exception: they hold the configured logical values, which the code that sizes those windows
// reads as its base.

// One window defined ahead of time or created at run time.
struct WindowDef {
    std::string label;
    std::string page;  // asset path without the leading slash, e.g. "index.html"
    std::string title = "ZAV Duza";
    int width = 800;
    int height = 600;
    int min_width = 0;  // 0: no minimum
    int min_height = 0;
    std::optional<int> x;  // none: the framework's choice (or centred)
    std::optional<int> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = false;
    bool visible = false;
    bool focus = false;
    bool accepts_focus = true;  // false: clicks work but the window never takes the keyboard
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool transparent = false;
    bool create_at_start = true;
};

// One embedded page asset, decompressed.
struct Asset {
    std::string content_type;  // with "; charset=utf-8" for text
    std::string bytes;
};

// The application configuration: built once, immutable afterwards.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string csp;  // the content-security policy every HTML answer carries
    std::vector<WindowDef> windows;
    std::function<std::optional<Asset>(std::string_view path)> find_asset;  // path starts with '/'
    std::string icon_png;  // default window icon, PNG bytes

    const WindowDef* window_def(std::string_view label) const {
        for (const auto& w : windows)
            if (w.label == label) return &w;
        return nullptr;
    }
};

// A definition with logical sizes and position (a configuration entry, an editor's geometry)
// turned into the seam's physical ones at that scale, each value rounded to the nearest pixel;
// a scale that is not a positive number counts as 1.
WindowDef physical_def(const WindowDef& logical, double scale);

// A call from a page to ipc://localhost/<command>.
struct IpcRequest {
    std::string command;
    std::string window_label;  // the web view that made the request; never taken from the request
    std::string content_type;  // "application/json" or "application/octet-stream"
    std::string body;          // the JSON text or the raw bytes
    std::map<std::string, std::string> headers;  // lower-case names
};

// Answers one IPC call. Thread-safe; the first answer wins and later ones are ignored. A
// responder dropped without an answer answers "khong co tra loi" so no page promise hangs.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void ok_json(std::string json_text) = 0;
    virtual void ok_bytes(std::string bytes) = 0;  // application/octet-stream
    virtual void error(std::string text) = 0;
    void ok(const Json& value) { ok_json(value.dump()); }
};
using ResponderPtr = std::shared_ptr<Responder>;

// Returns false when the command is unknown; the framework then answers the error
// "command <name> not found".
using InvokeHandler = std::function<bool(IpcRequest request, ResponderPtr responder)>;
std::string not_found_text(std::string_view command);

// A request to a custom URI scheme (e.g. shot://localhost/42).
struct SchemeRequest {
    std::string uri;
    std::string path;  // starts with '/'
    std::string window_label;
};
struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};
// Called exactly once, from any thread.
using SchemeRespond = std::function<void(SchemeResponse)>;
// Runs on the main thread; may answer later from another thread.
using SchemeHandler = std::function<void(const SchemeRequest&, SchemeRespond)>;

class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    // A window shown again after hide() comes back where it was and at its size; moves and
    // sizes asked for while it is hidden change where that is.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_focus() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void toggle_maximize() = 0;
    virtual bool is_maximized() = 0;
    virtual bool is_minimized() = 0;
    virtual bool is_visible() = 0;
    // The outer frame's position and the size.
    virtual void set_position(int x, int y) = 0;
    virtual void set_size(int width, int height) = 0;
    virtual std::optional<PixelRect> outer_rect() = 0;
    // The smallest size the user may give the window; 0 lifts the limit.
    virtual void set_min_size(int width, int height) {
        (void)width;
        (void)height;
    }
    // The toolkit's own whole-number scale of the window (how many physical pixels one of its
    // units covers); not the monitor's scale, which the monitor list gives.
    virtual double scale_factor() = 0;
    virtual void set_always_on_top(bool on) = 0;
    virtual void set_skip_taskbar(bool on) = 0;
    // Shows without taking the keyboard focus; the _at form first moves to (x, y).
    virtual void show_without_focus() = 0;
    virtual void show_at_without_focus(int x, int y) = 0;
    // The requested exclusion from screen capture; X11 cannot enforce it, so it is a flag.
    virtual void set_capture_excluded(bool on) = 0;
    virtual bool capture_excluded() = 0;
    // True once the first page load has finished and the web view fills the window.
    virtual bool content_fitted() = 0;
    // Asks to close: goes through the window-event handler, which may refuse.
    virtual void close() = 0;
    // Destroys at once, with no close request.
    virtual void destroy() = 0;
};
using WindowPtr = std::shared_ptr<Window>;

class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
    virtual Result<bool> is_enabled() = 0;
    // False when an existing entry starts another program path than this one.
    virtual bool names_this_program() { return true; }
};

enum class ShortcutState { Pressed, Released };

// One parsed accelerator: a modifier set and one key. Texts that name the same modifiers and key
// (in any order, any letter case, with aliases such as "Control" or "Print") give the same id.
inline constexpr std::uint32_t kModCtrl = 1, kModAlt = 2, kModShift = 4, kModSuper = 8;
struct Accelerator {
    std::uint32_t modifiers = 0;  // kMod* bits
    std::string code;             // the key as a keyboard event code, e.g. "Digit1", "KeyA"
    std::string keysym;           // the X keysym name of the key, e.g. "1", "a", "Print"
    std::uint32_t id = 0;         // the combination identifier
};
// Parses "Ctrl+Shift+A", "Alt+PrintScreen", "Ctrl+Shift+Digit1", ...: modifiers and one key
// joined by "+", the key last. Fails with a text naming the problem. Any thread.
Result<Accelerator> parse_accelerator(std::string_view accel);

class Shortcuts {
public:
    virtual ~Shortcuts() = default;
    // Checks an accelerator text ("Ctrl+Shift+A", "PrintScreen", ...) without registering it.
    virtual Status parse(std::string_view accel) = 0;
    // Fails with a system text when another program holds the combination.
    virtual Status register_shortcut(std::string_view accel) = 0;
    virtual Status unregister_all() = 0;
};

struct TrayItem {
    std::string id;    // empty for a separator
    std::string text;
};

class Tray {
public:
    virtual ~Tray() = default;
    // A missing tray host is not an error: the icon is simply not seen.
    virtual Status create(std::string tooltip, std::string icon_png, std::vector<TrayItem> menu) = 0;
    virtual Status set_menu(std::vector<TrayItem> menu) = 0;
    virtual Status set_tooltip(std::string tooltip) = 0;
    // on_menu receives the id of the chosen entry; on_click a left click released on the icon
    // (tray hosts that always open the menu on a click never call it). Both run on the main
    // thread. Call before create or at any time after.
    virtual void set_handlers(std::function<void(const std::string& id)> on_menu, std::function<void()> on_click) {
        (void)on_menu;
        (void)on_click;
    }
};

struct RunEvent {
    enum class Kind { ExitRequested, Exit };
    Kind kind = Kind::ExitRequested;
    int exit_code = 0;
    bool prevented = false;
    void prevent_exit() { prevented = true; }
};

struct WindowEvent {
    // PageLost: the page's web process died, with whatever the page held; the window loads its
    // page again at once. PageReloaded: that new load has finished. Neither can be refused.
    enum class Kind { CloseRequested, Destroyed, Focused, Moved, Resized, PageLost, PageReloaded };
    Kind kind = Kind::CloseRequested;
    std::string label;
    bool prevented = false;
    void prevent_close() { prevented = true; }
};

class Framework {
public:
    virtual ~Framework() = default;
    virtual const AppConfig& config() const = 0;

    virtual WindowPtr window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    // Creates a window from a definition (the configured ones or run-time ones such as
    // "editor-3"); waits for the main loop at most kMainWait. Fails when the label is taken.
    virtual Result<WindowPtr> create_window(const WindowDef& def) = 0;

    // Sends an event to every window, or to one window by label. A failure is only logged.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

    // Runs fn on the main loop, in call order.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn on the main loop and waits at most timeout; returns false when it did not run
    // in time (it may still run later). Runs fn at once on the main thread itself.
    virtual bool call_on_main(std::function<void()> fn, std::chrono::milliseconds timeout) = 0;
    virtual bool on_main_thread() const = 0;
    // Runs fn on the task pool. A task that blocks for ever never delays other tasks.
    virtual void spawn_task(std::function<void()> fn) = 0;

    // Asks the loop to end with the code; the run-event handler may refuse.
    virtual void request_exit(int code) = 0;
    // The per-user application-data folder for the identifier; none when it cannot be known.
    virtual std::optional<std::filesystem::path> app_data_dir() = 0;

    // Handles the events waiting on the main loop without blocking, so a wait on the main thread
    // (the exit wait) keeps the desktop answered. Main thread only.
    virtual void pump_events() {}

    virtual Autostart& autostart() = 0;
    virtual Shortcuts& shortcuts() = 0;
    virtual Tray& tray() = 0;
};

// What the run routine registers, in its order, before the application is built.
struct AppSpec {
    // Called in the first instance when another launch starts; absent: no single instance.
    std::function<void(std::vector<std::string> args, std::string cwd)> single_instance;
    std::vector<std::string> autostart_args;  // passed by the login entry
    std::function<void(const std::string& accel, ShortcutState state)> on_shortcut;
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    std::function<Status(Framework&)> setup;  // called once when the loop has started
    std::function<void(Framework&, WindowEvent&)> on_window_event;  // main thread
    // The monitor layout changed (a monitor came, went or moved). Main thread; may come several
    // times for one change.
    std::function<void(Framework&)> on_screen_changed;
    InvokeHandler invoke;                                           // main thread
    std::vector<std::string> args;  // the command line, program path included
};

class App {
public:
    virtual ~App() = default;
    // Runs the event loop on the calling (main) thread and returns the exit code once the loop
    // has ended; on_run_event runs on the main thread.
    virtual int run(std::function<void(Framework&, RunEvent&)> on_run_event) = 0;
};

// The process-wide framework, set while an App runs (or by a test's fake).
Framework* framework();
void set_framework(Framework* fw);

// Shows the window of that label at (-20000, -20000) without activating it and off the
// taskbar, as test mode shows its windows; nothing happens without a framework or without
// such a window. Any thread.
void show_offscreen(std::string_view label);

}  // namespace zav::platform
