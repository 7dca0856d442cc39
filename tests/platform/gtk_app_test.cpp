// The real GTK + WebKitGTK framework under $DISPLAY: a page served from app://localhost talks to
// a test handler over the IPC channel, receives events, and reaches a custom scheme; the main
// loop, call_on_main, windows and exit requests behave as the seam promises.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/app_factory.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace zav::platform {
namespace {

using namespace std::chrono_literals;

// The script is a separate asset because the policy in test_config allows scripts from 'self'
// only, which blocks inline ones.
constexpr const char* kPage = R"(<!doctype html><html><head><script src="/test.js"></script></head><body>t</body></html>)";

// Each step catches its own error and reports it as a value, so one failure does not stop the
// later steps. 'ready' is sent last, after the ping listener is in place, so a test that has
// waited for it can emit at once.
constexpr const char* kScript = R"JS(
const report = (what, value) => window.__ZAV__.invoke('report', { what, value });
(async () => {
  try { report('echo', await __ZAV__.invoke('echo', { a: 1, s: 'x"y' })); } catch (e) { report('echo', 'ERR ' + e); }
  try { await __ZAV__.invoke('nope'); report('nope', 'resolved'); } catch (e) { report('nope', e); }
  try {
    const buf = await __ZAV__.invoke('raw', new Uint8Array([1, 2, 3, 250]), { headers: { 'x-w': '7' } });
    report('raw', Array.from(new Uint8Array(buf)));
  } catch (e) { report('raw', 'ERR ' + e); }
  try { report('missing', (await fetch('/missing.js')).status); } catch (e) { report('missing', 'ERR ' + e); }
  try {
    const r = await fetch('shot://localhost/42');
    report('shot', { status: r.status, text: await r.text() });
  } catch (e) { report('shot', 'ERR ' + e); }
  try { await __ZAV__.invoke('fail'); report('fail', 'resolved'); } catch (e) { report('fail', e); }
  try { await __ZAV__.invoke('dropped'); report('dropped', 'resolved'); } catch (e) { report('dropped', e); }
  try { await __ZAV__.invoke('bad_body', 'not an object'); report('bad_body', 'resolved'); } catch (e) { report('bad_body', e); }
  await __ZAV__.listen('ping', (e) => report('ping', e.payload));
  report('ready', true);
})();
)JS";

// A frameless page that is all title bar.
constexpr const char* kDragPage = R"(<!doctype html><html data-drag-region><body></body></html>)";

// One result sent by the page; label is the window the request came from, as the native side saw
// it, not something the page claims.
struct Report {
    std::string what;
    Json value;
    std::string label;
};

// What the handlers saw; touched on the main thread and by the answering threads.
struct Seen {
    std::mutex m;
    std::vector<Report> reports;
    std::vector<IpcRequest> requests;
    std::vector<std::pair<WindowEvent::Kind, std::string>> window_events;
    std::vector<std::string> scheme_labels;
};
// Shared by the whole suite and never cleared, so tests see what earlier ones left behind. A
// second window loading the same page can add reports with the same names.
Seen g_seen;

// Returning true means the command was taken and the responder will answer; false makes the page's
// call fail with "command nope not found". Answers may come later and from another thread.
bool handle(IpcRequest req, ResponderPtr r) {
    {
        // The lock ends with this block because the report branch takes the same mutex again, and
        // a std::mutex locked twice by one thread deadlocks.
        std::lock_guard lock(g_seen.m);
        g_seen.requests.push_back(req);
    }
    if (req.command == "report") {
        // Parsing without exceptions yields a discarded value for bad input instead of throwing
        // out of the handler.
        const Json j = Json::parse(req.body, nullptr, false);
        std::lock_guard lock(g_seen.m);
        g_seen.reports.push_back({j.value("what", ""), j.contains("value") ? j["value"] : Json(), req.window_label});
        r->ok(Json());
        return true;
    }
    if (req.command == "echo") {
        // Answered from another thread, as task commands do.
        std::thread([r, body = req.body] { r->ok_json(body); }).detach();
        return true;
    }
    if (req.command == "raw") {
        // Reversing [1, 2, 3, 250] to [250, 3, 2, 1] proves that the handler saw the bytes. The
        // value 250 cannot occur in UTF-8, so treating the body as text on the way would damage
        // it.
        std::string bytes(req.body.rbegin(), req.body.rend());
        // The handler cannot assert for the page, so a wrong content type or header is signalled
        // by changing the answer.
        if (req.content_type != "application/octet-stream" || req.headers["x-w"] != "7") bytes = "wrong";
        std::thread([r, bytes] { r->ok_bytes(bytes); }).detach();
        return true;
    }
    if (req.command == "fail") {
        r->error("khong duoc");
        return true;
    }
    // r is the handler's own copy and dies on return; the page then gets the error "khong co tra
    // loi" instead of waiting forever.
    if (req.command == "dropped") return true;  // the responder goes away unanswered
    // The page sends a string, which is valid JSON though no object, so the expected answer is the
    // "json: " form with the quotes kept.
    if (req.command == "bad_body") {
        // The body reaches the handler as sent, however malformed.
        r->error(Json::parse(req.body, nullptr, false).is_discarded() ? "not json" : "json: " + req.body);
        return true;
    }
    return false;
}

AppConfig test_config() {
    AppConfig c;
    c.product_name = "ZAV Duza";
    c.version = "0.1.1";
    c.identifier = "vn.zav.shot.test";
    // connect-src has to name ipc: and shot:, or the page's own policy would block those requests
    // before they reach the handlers.
    c.csp = "default-src 'self'; connect-src 'self' ipc: shot:; script-src 'self'";
    WindowDef main;
    main.label = "main";
    main.page = "test.html";
    c.windows = {main};
    // Paths arrive with a leading slash. An empty result becomes the 404 that the page reports for
    // /missing.js.
    c.find_asset = [](std::string_view path) -> std::optional<Asset> {
        if (path == "/test.html") return Asset{"text/html; charset=utf-8", kPage};
        if (path == "/test.js") return Asset{"text/javascript; charset=utf-8", kScript};
        if (path == "/drag.html") return Asset{"text/html; charset=utf-8", kDragPage};
        return std::nullopt;
    };
    return c;
}

// One application serves all tests in the suite, so windows and the tray icon outlast the test
// that made them unless it removes them.
class GtkFramework : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a display nothing is built, and SetUp then skips each test before it touches
        // s_fw.
        if (!std::getenv("DISPLAY")) return;
        AppSpec spec;
        spec.args = {"platform_tests"};
        spec.invoke = handle;
        spec.on_window_event = [](Framework&, WindowEvent& ev) {
            std::lock_guard lock(g_seen.m);
            g_seen.window_events.emplace_back(ev.kind, ev.label);
            // Only "keep" refuses to close; the close test relies on this veto.
            if (ev.kind == WindowEvent::Kind::CloseRequested && ev.label == "keep") ev.prevent_close();
        };
        spec.schemes.emplace_back("shot", [](const SchemeRequest& req, SchemeRespond respond) {
            {
                std::lock_guard lock(g_seen.m);
                g_seen.scheme_labels.push_back(req.window_label);
            }
            // The path is copied into the thread because req is a reference that need not outlive
            // this call.
            std::thread([respond, path = req.path] {
                SchemeResponse r;
                r.status = path == "/42" ? 200 : 404;
                r.content_type = "text/plain";
                r.headers.emplace_back("Access-Control-Allow-Origin", "app://localhost");
                r.body = "thumb " + path;
                respond(std::move(r));
            }).detach();
        });
        auto app = build_desktop_app(std::move(spec), test_config());
        ASSERT_TRUE(app) << app.error();
        s_app = std::move(*app).release();
        // The same object is used through both interfaces; if it did not implement Framework, the
        // cast would give null and SetUp would fail.
        s_fw = dynamic_cast<Framework*>(s_app);
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        ASSERT_NE(s_fw, nullptr);
    }
    // Turns the main loop until cond holds or the time is up.
    static std::optional<PixelRect> drag_window(bool resizable, int from_x, int from_y, int dx, int dy);
    // Must run on the main thread, as it turns the default context itself. The condition is
    // checked before the clock, and pending work is drained without blocking between checks. A
    // condition that is always false makes it a plain wait that keeps the loop turning.
    static bool pump_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = 15s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    static std::optional<Report> report(const std::string& what) {
        std::lock_guard lock(g_seen.m);
        // The first match wins, so later reports of the same name do not replace it.
        for (const auto& r : g_seen.reports)
            if (r.what == what) return r;
        return std::nullopt;
    }

    // Never destroyed: the web context and its processes live until the test process ends.
    static inline App* s_app = nullptr;
    static inline Framework* s_fw = nullptr;
};

TEST_F(GtkFramework, PageTalksToTheNativeSideOverIpc) {
    ASSERT_TRUE(pump_until([] { return report("ready").has_value(); })) << "the test page never got ready";

    const auto echo = report("echo");
    EXPECT_EQ(echo->value, (Json{{"a", 1}, {"s", "x\"y"}}));
    EXPECT_EQ(echo->label, "main") << "the caller is the web view that made the request";
    EXPECT_EQ(report("nope")->value, "command nope not found");
    EXPECT_EQ(report("raw")->value, (Json{250, 3, 2, 1}));
    EXPECT_EQ(report("missing")->value, 404);
    EXPECT_EQ(report("shot")->value, (Json{{"status", 200}, {"text", "thumb /42"}}));
    EXPECT_EQ(report("fail")->value, "khong duoc");
    EXPECT_EQ(report("dropped")->value, "khong co tra loi");
    EXPECT_EQ(report("bad_body")->value, "json: \"not an object\"");

    // Taken only after the last report() call, which locks the same mutex.
    std::lock_guard lock(g_seen.m);
    ASSERT_FALSE(g_seen.scheme_labels.empty());
    EXPECT_EQ(g_seen.scheme_labels[0], "main");
    for (const auto& req : g_seen.requests) {
        if (req.command == "echo") {
            EXPECT_EQ(req.content_type, "application/json");
        }
    }
}

TEST_F(GtkFramework, EventsReachPageListenersFromAnyThread) {
    ASSERT_TRUE(pump_until([] { return report("ready").has_value(); }));
    // The payload travels as an argument: script-like text stays plain data.
    const Json payload{{"n", 1}, {"text", "'); alert(1); ('"}};
    // The main thread sits in join while emit runs, so emit has to return without waiting for the
    // loop.
    std::thread([&] { s_fw->emit("ping", payload); }).join();
    ASSERT_TRUE(pump_until([] { return report("ping").has_value(); }));
    EXPECT_EQ(report("ping")->value, payload);
}

TEST_F(GtkFramework, CallOnMainTimesOutWhileTheLoopIsBusyAndThenNeverRuns) {
    std::atomic<bool> ran{false};
    // Starts as true, so the false checked below can only come from call_on_main.
    std::atomic<bool> answered{true};
    // The main thread does not turn the loop while the other thread waits.
    std::thread t([&] { answered = s_fw->call_on_main([&] { ran = true; }, 100ms); });
    t.join();
    EXPECT_FALSE(answered.load());
    // Turns the loop for 200 ms to give a call left in the queue its chance to run.
    pump_until([] { return false; }, 200ms);
    EXPECT_FALSE(ran.load()) << "a call that timed out must not run later";

    // With the loop turning it runs and answers.
    std::atomic<bool> done{false};
    std::thread t2([&] {
        answered = s_fw->call_on_main([&] { ran = true; }, 5s);
        done = true;
    });
    // The loop has to turn before the join; joining first would block the very thread the call is
    // waiting for.
    EXPECT_TRUE(pump_until([&] { return done.load(); }));
    t2.join();
    EXPECT_TRUE(answered.load());
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(s_fw->on_main_thread());
}

TEST_F(GtkFramework, PostsRunInOrder) {
    std::vector<int> order;
    // The posts are all queued while the loop stands still, so post cannot wait for its callback.
    // The vector needs no lock, as only callbacks on the main thread touch it.
    std::thread([&] {
        for (int i = 0; i < 50; ++i) s_fw->post([&order, i] { order.push_back(i); });
    }).join();
    ASSERT_TRUE(pump_until([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(GtkFramework, WindowsByLabelCloseThroughTheHandler) {
    WindowDef def;
    def.label = "keep";
    def.page = "test.html";
    def.width = 320;
    def.height = 200;
    Result<WindowPtr> made = fail("not run");
    std::atomic<bool> done{false};
    // Windows can be requested from another thread while the main one turns the loop; the
    // duplicate below is requested on the main thread directly.
    std::thread t([&] {
        made = s_fw->create_window(def);
        done = true;
    });
    ASSERT_TRUE(pump_until([&] { return done.load(); }));
    t.join();
    ASSERT_TRUE(made) << made.error();
    EXPECT_FALSE(s_fw->create_window(def)) << "a label is taken once";
    auto w = s_fw->window("keep");
    ASSERT_TRUE(w);
    w->set_position(100, 120);
    w->set_size(400, 300);
    auto rect = w->outer_rect();
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->width(), 400);
    EXPECT_EQ(rect->height(), 300);
    w->close();  // refused by the handler
    pump_until([] { return false; }, 100ms);
    EXPECT_TRUE(s_fw->window("keep"));
    // Unlike close, destroy does not give the handler a veto. The label is freed only once the
    // loop has turned.
    w->destroy();
    ASSERT_TRUE(pump_until([] { return !s_fw->window("keep"); }));
    // Locked after the last wait, because the window event handler takes this mutex on the main
    // thread while the loop turns.
    std::lock_guard lock(g_seen.m);
    bool asked = false, destroyed = false;
    for (const auto& [kind, label] : g_seen.window_events) {
        if (label != "keep") continue;
        asked |= kind == WindowEvent::Kind::CloseRequested;
        destroyed |= kind == WindowEvent::Kind::Destroyed;
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(destroyed);
}

TEST_F(GtkFramework, TasksAreNotStarvedByABlockedTask) {
    // Shared, since the blocked tasks outlive this case by a moment.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ran = std::make_shared<std::atomic<int>>(0);
    // Eight tasks hold their threads until released, so a fixed pool of eight or fewer would never
    // reach the ninth.
    for (int i = 0; i < 8; ++i)
        s_fw->spawn_task([release] {
            while (!*release) std::this_thread::sleep_for(5ms);
        });
    s_fw->spawn_task([ran] { *ran = 1; });
    // Waits without turning the main loop, so the task must run without its help.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!*ran && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    // A non-fatal check, so that the release below is reached and the blocked tasks can end even
    // when it fails.
    EXPECT_EQ(ran->load(), 1);
    *release = true;
}

// Drives a left-button drag with XTest from (from_x, from_y) in ten steps of (dx, dy) over a
// frameless window of the drag page, and answers the window's outer rectangle afterwards.
std::optional<PixelRect> GtkFramework::drag_window(bool resizable, int from_x, int from_y, int dx, int dy) {
    // A connection of its own, apart from GTK's, injects the input as if it came from a real
    // mouse.
    Display* x = XOpenDisplay(nullptr);
    if (!x) return std::nullopt;
    int a, b, c, d;
    if (!XTestQueryExtension(x, &a, &b, &c, &d)) {
        XCloseDisplay(x);
        return std::nullopt;
    }
    WindowDef def;
    def.label = "drag";
    def.page = "drag.html";
    def.width = 300;
    def.height = 200;
    // The window starts at (200, 200) and covers 300 x 200, so it spans x 200 to 500 and y 200 to
    // 400. Callers give their starting points in these screen coordinates.
    def.x = 200;
    def.y = 200;
    def.visible = true;
    def.resizable = resizable;
    if (!s_fw->create_window(def)) return std::nullopt;
    auto w = s_fw->window("drag");
    pump_until([&] { return w->content_fitted(); });
    pump_until([] { return false; }, 300ms);
    // XSync makes the server process the fake event before the loop turns, and the settling time
    // lets the page, toolkit and window manager react before the next one.
    auto step = [&](auto fn, std::chrono::milliseconds settle) {
        fn();
        XSync(x, False);
        pump_until([] { return false; }, settle);
    };
    step([&] { XTestFakeMotionEvent(x, -1, from_x, from_y, 0); }, 100ms);
    step([&] { XTestFakeButtonEvent(x, 1, True, 0); }, 400ms);
    // Positions are computed from the start, so the drag ends exactly at ten times (dx, dy).
    for (int i = 1; i <= 10; ++i) step([&] { XTestFakeMotionEvent(x, -1, from_x + dx * i, from_y + dy * i, 0); }, 30ms);
    step([&] { XTestFakeButtonEvent(x, 1, False, 0); }, 300ms);
    XCloseDisplay(x);
    // Read before destroy, while the window still has a rectangle.
    auto rect = w->outer_rect();
    w->destroy();
    // Waits until the label is free, since a test may call this twice and a label can be taken
    // only once.
    pump_until([] { return !s_fw->window("drag"); });
    return rect;
}

TEST_F(GtkFramework, DragRegionMovesAFramelessWindow) {
    // Ten steps of (10, 8) move the window by (100, 80), from (200, 200) to (300, 280). The
    // tolerance allows for a few pixels lost when the drag starts.
    auto rect = drag_window(true, 250, 250, 10, 8);
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->left, 300, 3);
    EXPECT_NEAR(rect->top, 280, 3);
}

// The right edge of a resizable frameless window resizes it; a fixed-size window only moves.
TEST_F(GtkFramework, EdgeOfAResizableFramelessWindowResizesIt) {
    // x = 497 is 3 pixels inside the right edge at 500. Dragging 100 to the right widens the
    // window from 300 to 400 while its left side stays at 200.
    auto resized = drag_window(true, 497, 300, 10, 0);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->left, 200);
    EXPECT_NEAR(resized->width(), 400, 4);
    // The same drag on a fixed-size window takes the move path: width 300 is kept and left goes
    // from 200 to 300.
    auto fixed = drag_window(false, 497, 300, 10, 0);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->width(), 300);
    EXPECT_NEAR(fixed->left, 300, 3);
}

TEST_F(GtkFramework, TrayWorksWithoutATrayHost) {
    // The test session has no tray host (no session bus): creating the icon still succeeds.
    Status created = fail("not run");
    std::atomic<bool> done{false};
    std::thread t([&] {
        created = s_fw->tray().create("ZAV Duza", "", {{"open", "Open"}, {"", ""}, {"quit", "Quit"}});
        done = true;
    });
    pump_until([&] { return done.load(); }, 5s);
    t.join();
    ASSERT_TRUE(created) << created.error();
    EXPECT_TRUE(s_fw->tray().set_menu({{"settings", "Settings"}}));
    EXPECT_TRUE(s_fw->tray().set_tooltip("ZAV Duza 2"));
    EXPECT_FALSE(s_fw->tray().create("again", "", {})) << "one icon per process";
}

// Runs the loop itself, so it comes last.
TEST_F(GtkFramework, ExitRequestsGoThroughTheRunEventHandler) {
    std::vector<std::pair<RunEvent::Kind, int>> seen;
    int requests = 0;
    // Asked before run starts, so the request has to be kept until the handler exists; it is the
    // first event seen.
    s_fw->request_exit(5);  // refused below
    // Posted so that it runs inside the loop, which also proves that the refused first request
    // left the loop going.
    s_fw->post([] { framework()->request_exit(3); });
    const int code = s_app->run([&](Framework&, RunEvent& ev) {
        seen.emplace_back(ev.kind, ev.exit_code);
        // The counter rises only for ExitRequested events because of the short circuit, so just
        // the first one is refused.
        if (ev.kind == RunEvent::Kind::ExitRequested && ++requests == 1) ev.prevent_exit();
    });
    EXPECT_EQ(code, 3);
    // The refused request 5, the accepted request 3 and the final Exit, which carries the accepted
    // code that run also returns.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(RunEvent::Kind::ExitRequested, 5));
    EXPECT_EQ(seen[1], std::make_pair(RunEvent::Kind::ExitRequested, 3));
    EXPECT_EQ(seen[2], std::make_pair(RunEvent::Kind::Exit, 3));
}

}  // namespace
}  // namespace zav::platform
