// The X11 desktop against a real X server ($DISPLAY, e.g. Xvfb); skipped without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "capture/border.h"
#include "capture/picker.h"
#include "platform/desktop.h"

// Xlib last: its macros (None, Status, ...) would rewrite the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#undef Status

// From the back end's own header, which brings its own Xlib set-up.
namespace zav::platform::x11 {
void mark_primary(std::vector<MonitorInfo>& monitors);
}

namespace zav {
namespace {

using namespace std::chrono_literals;

class X11DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
        // A busy server may refuse a connection for a moment.
        for (int i = 0; i < 10 && !m_d; ++i) {
            if (i) std::this_thread::sleep_for(20ms);
            m_d = XOpenDisplay(nullptr);
        }
        ASSERT_NE(m_d, nullptr);
        m_desktop = platform::make_x11_desktop();
    }
    void TearDown() override {
        if (!m_d) return;
        for (Window w : m_windows) XDestroyWindow(m_d, w);
        XCloseDisplay(m_d);  // also drops the monitors this connection set
    }

    // A plain window painted in one colour (0xRRGGBB on a 24-bit server).
    Window make_window(Rect r, std::uint32_t rgb, long events = 0) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = rgb;
        a.event_mask = events;
        Window w = XCreateWindow(m_d, DefaultRootWindow(m_d), r.left, r.top, unsigned(r.width()), unsigned(r.height()), 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
        XMapRaised(m_d, w);
        XSync(m_d, False);
        m_windows.push_back(w);
        return w;
    }

    // Sets a RandR monitor at (x, y) of w x h pixels and mm_w x mm_h millimetres, over `output`
    // when one is given, and answers its name. Delete it with delete_monitor.
    Atom set_monitor(const char* name, int x, int y, int w, int h, int mm_w, int mm_h, RROutput output = 0,
                     bool primary = false) {
        XRRMonitorInfo* m = XRRAllocateMonitor(m_d, output ? 1 : 0);
        m->name = XInternAtom(m_d, name, False);
        m->x = x, m->y = y, m->width = w, m->height = h, m->mwidth = mm_w, m->mheight = mm_h;
        if (output) m->outputs[0] = output;
        m->primary = primary;
        XRRSetMonitor(m_d, DefaultRootWindow(m_d), m);
        const Atom atom = m->name;
        XFree(m);
        return atom;
    }

    void delete_monitor(Atom name) { XRRDeleteMonitor(m_d, DefaultRootWindow(m_d), name); }

    // The mapped top-level window of that class, if any.
    Window find_class(const char* cls) {
        Window root_ret, parent, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        XQueryTree(m_d, DefaultRootWindow(m_d), &root_ret, &parent, &children, &n);
        for (unsigned i = 0; i < n && !found; ++i) {
            XClassHint hint{};
            XWindowAttributes attr;
            if (XGetClassHint(m_d, children[i], &hint)) {
                if (hint.res_class && std::strcmp(hint.res_class, cls) == 0 && XGetWindowAttributes(m_d, children[i], &attr) &&
                    attr.map_state == IsViewable)
                    found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        if (children) XFree(children);
        return found;
    }

    Window wait_for_class(const char* cls) {
        for (int i = 0; i < 300; ++i) {
            if (Window w = find_class(cls)) return w;
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }

    // True once someone else holds the keyboard grab (the picker's, which makes Esc reliable).
    bool wait_for_keyboard_grab() {
        for (int i = 0; i < 300; ++i) {
            const int r = XGrabKeyboard(m_d, DefaultRootWindow(m_d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (r == GrabSuccess) XUngrabKeyboard(m_d, CurrentTime);
            XSync(m_d, False);
            if (r == AlreadyGrabbed) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void move(int x, int y) { XTestFakeMotionEvent(m_d, -1, x, y, 0); XSync(m_d, False); }
    void button(unsigned b, bool down) { XTestFakeButtonEvent(m_d, b, down, 0); XSync(m_d, False); }
    void key(KeySym k, bool down) { XTestFakeKeyEvent(m_d, XKeysymToKeycode(m_d, k), down, 0); XSync(m_d, False); }

    static std::uint32_t pixel_at(const CapturedImage& img, int x, int y) {
        std::uint32_t v;
        std::memcpy(&v, img.pixels.data() + (std::size_t(y - img.y) * img.w + std::size_t(x - img.x)) * 4, 4);
        return v;  // 0xAARRGGBB from the B, G, R, A bytes
    }

    // Runs the picker over the whole screen on a thread.
    std::future<PickResult> start_picker(bool window_mode) {
        auto copy = m_desktop->grab({0, 0, 1920, 1080});
        EXPECT_TRUE(copy.has_value());
        auto state = prepare_picker(window_mode, *copy, m_desktop->list_monitors(), m_desktop->list_windows(), false, "Chon vung");
        EXPECT_TRUE(state.has_value());
        return std::async(std::launch::async, [this, s = std::move(*state)]() mutable { return m_desktop->run_picker(std::move(s)); });
    }

    PickResult finish(std::future<PickResult>& f) {
        if (f.wait_for(5s) != std::future_status::ready) {
            key(XK_Escape, true), key(XK_Escape, false);  // unstick the picker before failing
            ADD_FAILURE() << "picker did not end";
        }
        return f.get();
    }

    Display* m_d = nullptr;
    std::unique_ptr<platform::Desktop> m_desktop;
    std::vector<Window> m_windows;
};

TEST_F(X11DesktopTest, GrabReturnsTheWindowsColoursAlsoAcrossTheRootEdge) {
    make_window({1500, 800, 1600, 850}, 0x123456);
    make_window({1600, 800, 1660, 850}, 0xA0B0C0);
    make_window({1880, 1040, 1920, 1080}, 0xEE0011);

    auto img = m_desktop->grab({1590, 820, 1610, 830});
    ASSERT_TRUE(img.has_value()) << img.error();
    EXPECT_EQ((*img)->rect(), (Rect{1590, 820, 1610, 830}));
    EXPECT_EQ(pixel_at(**img, 1590, 820), 0xFF123456u);
    EXPECT_EQ(pixel_at(**img, 1599, 829), 0xFF123456u);
    EXPECT_EQ(pixel_at(**img, 1600, 820), 0xFFA0B0C0u);
    EXPECT_EQ((*img)->pixels[3], 255);

    // Beyond the root: the on-screen part is the window, the rest opaque black.
    auto edge = m_desktop->grab({1900, 1060, 1940, 1100});
    ASSERT_TRUE(edge.has_value()) << edge.error();
    EXPECT_EQ(pixel_at(**edge, 1900, 1060), 0xFFEE0011u);
    EXPECT_EQ(pixel_at(**edge, 1919, 1079), 0xFFEE0011u);
    EXPECT_EQ(pixel_at(**edge, 1920, 1060), 0xFF000000u);
    EXPECT_EQ(pixel_at(**edge, 1939, 1099), 0xFF000000u);
    EXPECT_EQ(pixel_at(**edge, 1900, 1080), 0xFF000000u);

    auto outside = m_desktop->grab({-50, -50, -10, -10});
    ASSERT_TRUE(outside.has_value());
    EXPECT_EQ(pixel_at(**outside, -30, -30), 0xFF000000u);

    // A larger grab after a small one reuses and grows the shared segment.
    auto full = m_desktop->grab({0, 0, 1920, 1080});
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(pixel_at(**full, 1550, 825), 0xFF123456u);
}

TEST_F(X11DesktopTest, TwoMonitorsSetThroughRandrAreReported) {
    XRRScreenResources* res = XRRGetScreenResources(m_d, DefaultRootWindow(m_d));
    ASSERT_NE(res, nullptr);
    ASSERT_GE(res->noutput, 1);
    // The first monitor takes over the real output, so exactly these two remain. The second
    // is the primary one but not at the origin: the placement's fallback must find it.
    const Atom a = set_monitor("ZAV-A", 0, 0, 1000, 1080, 260, 286, res->outputs[0]);
    const Atom b = set_monitor("ZAV-B", 1000, 0, 920, 1080, 240, 286, 0, true);
    XSync(m_d, False);

    auto mons = m_desktop->list_monitors();
    delete_monitor(a);
    delete_monitor(b);
    XSync(m_d, False);
    ASSERT_EQ(mons.size(), 2u);
    // The server lists the primary monitor first.
    EXPECT_EQ(mons[0].rect, (Rect{1000, 0, 1920, 1080}));
    EXPECT_EQ(mons[1].rect, (Rect{0, 0, 1000, 1080}));
    EXPECT_EQ(mons[1].handle, a);
    EXPECT_EQ(mons[0].work, mons[0].rect);  // no window manager: the whole monitor
    EXPECT_TRUE(mons[0].primary);
    EXPECT_FALSE(mons[1].primary) << "the monitor at the origin is not the primary one here";
    XRRFreeScreenResources(res);

    const auto after = m_desktop->list_monitors();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].rect, (Rect{0, 0, 1920, 1080}));
    EXPECT_TRUE(after[0].primary) << "a lone monitor is the primary one";
}

TEST_F(X11DesktopTest, GrabIsBlackWhereNoMonitorShows) {
    // A tall monitor beside a short one: below the short one the root has pixels nobody sees.
    make_window({900, 700, 1100, 1000}, 0x2040C0);
    XRRScreenResources* res = XRRGetScreenResources(m_d, DefaultRootWindow(m_d));
    ASSERT_NE(res, nullptr);
    ASSERT_GE(res->noutput, 1);
    const Atom tall = set_monitor("ZAV-TALL", 0, 0, 1000, 1080, 260, 286, res->outputs[0]);
    const Atom shorter = set_monitor("ZAV-SHORT", 1000, 0, 920, 800, 240, 212);
    XSync(m_d, False);

    auto across = m_desktop->grab({900, 700, 1100, 1000});
    auto within = m_desktop->grab({1000, 700, 1100, 800});
    delete_monitor(tall);
    delete_monitor(shorter);
    XSync(m_d, False);
    XRRFreeScreenResources(res);

    ASSERT_TRUE(across.has_value()) << across.error();
    EXPECT_EQ(pixel_at(**across, 900, 999), 0xFF2040C0u) << "on the tall monitor";
    EXPECT_EQ(pixel_at(**across, 999, 999), 0xFF2040C0u);
    EXPECT_EQ(pixel_at(**across, 1000, 799), 0xFF2040C0u) << "on the short monitor";
    EXPECT_EQ(pixel_at(**across, 1099, 700), 0xFF2040C0u);
    EXPECT_EQ(pixel_at(**across, 1000, 800), 0xFF000000u) << "below the short monitor";
    EXPECT_EQ(pixel_at(**across, 1099, 999), 0xFF000000u);
    ASSERT_TRUE(within.has_value()) << within.error();
    EXPECT_EQ(pixel_at(**within, 1099, 799), 0xFF2040C0u);
}

TEST(MarkPrimary, WithoutAPrimaryOutputTheMonitorAtTheOriginStandsIn) {
    auto mon = [](Rect r, bool primary = false) { return MonitorInfo{r, 1, 1.0f, r, primary}; };
    std::vector<MonitorInfo> left_of_origin = {mon({-1280, 0, 0, 1024}), mon({0, 0, 1920, 1080})};
    platform::x11::mark_primary(left_of_origin);
    EXPECT_FALSE(left_of_origin[0].primary);
    EXPECT_TRUE(left_of_origin[1].primary);

    std::vector<MonitorInfo> named = {mon({0, 0, 1920, 1080}), mon({1920, 0, 3840, 1080}, true)};
    platform::x11::mark_primary(named);
    EXPECT_FALSE(named[0].primary) << "XRandR's choice is kept";

    std::vector<MonitorInfo> away = {mon({100, 100, 900, 700}), mon({900, 100, 1700, 700})};
    platform::x11::mark_primary(away);
    EXPECT_TRUE(away[0].primary);
    EXPECT_FALSE(away[1].primary);
}

TEST_F(X11DesktopTest, ScaleComesFromXftDpi) {
    const Window root = DefaultRootWindow(m_d);
    // Keep whatever resources the server had, and put them back afterwards.
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* old = nullptr;
    XGetWindowProperty(m_d, root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type, &format, &n, &rest, &old);
    const std::string saved = old ? std::string(reinterpret_cast<char*>(old), n) : std::string();
    if (old) XFree(old);
    const std::string res = "Xcursor.size:\t24\nXft.dpi:\t144\n";
    XChangeProperty(m_d, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(res.data()), int(res.size()));
    XSync(m_d, False);
    const auto mons = m_desktop->list_monitors();
    if (saved.empty()) XDeleteProperty(m_d, root, XA_RESOURCE_MANAGER);
    else
        XChangeProperty(m_d, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(saved.data()), int(saved.size()));
    XSync(m_d, False);
    ASSERT_FALSE(mons.empty());
    EXPECT_FLOAT_EQ(mons[0].scale, 1.5f);
}

TEST_F(X11DesktopTest, WindowListFollowsStackingAndFilters) {
    const Window low = make_window({1300, 700, 1600, 900}, 0x00FF00);
    const Window high = make_window({1350, 750, 1650, 950}, 0x0000FF);
    const Window narrow = make_window({1200, 700, 1240, 900}, 0x111111);  // 40 wide
    const Window through = make_window({1700, 700, 1900, 900}, 0x222222);
    XShapeCombineRectangles(m_d, through, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    const Window unmapped = make_window({1700, 900, 1900, 1000}, 0x333333);
    XUnmapWindow(m_d, unmapped);
    XSync(m_d, False);

    const auto wins = m_desktop->list_windows();
    auto index = [&](Window w) -> int {
        for (std::size_t i = 0; i < wins.size(); ++i)
            if (wins[i].handle == w) return int(i);
        return -1;
    };
    ASSERT_GE(index(high), 0);
    ASSERT_GE(index(low), 0);
    EXPECT_LT(index(high), index(low));  // top of the Z order first
    EXPECT_EQ(wins[std::size_t(index(low))].rect, (Rect{1300, 700, 1600, 900}));
    EXPECT_EQ(index(narrow), -1);
    EXPECT_EQ(index(through), -1);
    EXPECT_EQ(index(unmapped), -1);

    EXPECT_EQ(m_desktop->window_frame_rect(high), (Rect{1350, 750, 1650, 950}));
    // A window that does not exist raises an X error, which is recorded, not fatal.
    EXPECT_FALSE(m_desktop->window_frame_rect(0x7FFFFFF).has_value());
}

// A window manager that publishes its client list but not yet the stacking list (xfwm4 with one
// managed window) still has its windows listed.
TEST_F(X11DesktopTest, WithoutAStackingListTheClientListServes) {
    const Window only = make_window({1300, 700, 1600, 900}, 0x00FF00);
    const Window root = DefaultRootWindow(m_d);
    const Atom check = XInternAtom(m_d, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom clients = XInternAtom(m_d, "_NET_CLIENT_LIST", False);
    XChangeProperty(m_d, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&only), 1);
    XChangeProperty(m_d, root, clients, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&only), 1);
    XSync(m_d, False);
    const auto wins = m_desktop->list_windows();
    XDeleteProperty(m_d, root, check);
    XDeleteProperty(m_d, root, clients);
    XSync(m_d, False);
    ASSERT_EQ(wins.size(), 1u);
    EXPECT_EQ(wins[0].handle, only);
}

TEST_F(X11DesktopTest, ActivatingAWindowBringsItAboveTheOthers) {
    const Window low = make_window({1300, 700, 1600, 900}, 0x00FF00);
    const Window high = make_window({1350, 750, 1650, 950}, 0x0000FF);
    XSync(m_d, False);
    auto order = [&] {
        const auto wins = m_desktop->list_windows();
        int low_at = -1, high_at = -1;
        for (std::size_t i = 0; i < wins.size(); ++i) {
            if (wins[i].handle == low) low_at = int(i);
            if (wins[i].handle == high) high_at = int(i);
        }
        return std::pair{low_at, high_at};
    };
    ASSERT_LT(order().second, order().first);
    m_desktop->activate_window(low);
    const auto [low_at, high_at] = order();
    ASSERT_GE(low_at, 0);
    EXPECT_LT(low_at, high_at);
    // A window that is gone is only an X error on our own connection.
    m_desktop->activate_window(0x7FFFFFF);
}

TEST_F(X11DesktopTest, PickerSelectsARegionDrivenByXTest) {
    auto f = start_picker(false);
    ASSERT_NE(wait_for_class("ZavShotPick"), 0u);
    ASSERT_TRUE(wait_for_keyboard_grab());
    move(100, 100);
    button(1, true);
    move(102, 102);
    button(1, false);  // 3 x 3: too small, the picker stays open
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.wait_for(0ms), std::future_status::timeout);
    button(1, true);
    move(200, 180);
    move(300, 250);
    button(1, false);
    EXPECT_EQ(finish(f), PickResult::rectangle({102, 102, 301, 251}));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(find_class("ZavShotPick"), 0u);
}

TEST_F(X11DesktopTest, PickerCancelsOnEscapeAndOnRightClick) {
    auto f = start_picker(false);
    ASSERT_NE(wait_for_class("ZavShotPick"), 0u);
    ASSERT_TRUE(wait_for_keyboard_grab());
    move(500, 500);
    button(1, true);
    move(700, 600);
    key(XK_Escape, true);
    key(XK_Escape, false);
    button(1, false);
    EXPECT_EQ(finish(f).kind, PickResult::Kind::Cancel);

    auto g = start_picker(false);
    ASSERT_NE(wait_for_class("ZavShotPick"), 0u);
    ASSERT_TRUE(wait_for_keyboard_grab());
    button(3, true);
    button(3, false);
    EXPECT_EQ(finish(g).kind, PickResult::Kind::Cancel);
}

TEST_F(X11DesktopTest, PickerTakesTheKeyboardOnceAnotherClientLetsGoOfIt) {
    // Another client (a held hotkey's passive grab, say) holds the keyboard for longer than a
    // second after the picker opens; Esc cancels as soon as it lets go.
    ASSERT_EQ(XGrabKeyboard(m_d, DefaultRootWindow(m_d), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(m_d, False);
    auto f = start_picker(false);
    ASSERT_NE(wait_for_class("ZavShotPick"), 0u);
    std::this_thread::sleep_for(1500ms);
    XUngrabKeyboard(m_d, CurrentTime);
    XSync(m_d, False);
    if (!wait_for_keyboard_grab()) {
        button(3, true), button(3, false);  // end the picker before failing
        f.wait();
        FAIL() << "the picker never took the keyboard";
    }
    EXPECT_EQ(f.wait_for(0ms), std::future_status::timeout);
    key(XK_Escape, true);
    key(XK_Escape, false);
    EXPECT_EQ(finish(f).kind, PickResult::Kind::Cancel);
}

TEST_F(X11DesktopTest, PickerDestroyedFromOutsideAnswersCancel) {
    auto f = start_picker(false);
    const Window picker = wait_for_class("ZavShotPick");
    ASSERT_NE(picker, 0u);
    ASSERT_TRUE(wait_for_keyboard_grab());
    XDestroyWindow(m_d, picker);
    XSync(m_d, False);
    EXPECT_EQ(finish(f).kind, PickResult::Kind::Cancel);
}

TEST_F(X11DesktopTest, PickerPicksTheWindowUnderAClick) {
    const Window target = make_window({1400, 750, 1700, 950}, 0x445566);
    auto f = start_picker(true);
    ASSERT_NE(wait_for_class("ZavShotPick"), 0u);
    ASSERT_TRUE(wait_for_keyboard_grab());
    move(1450, 800);
    button(1, true);
    button(1, false);
    EXPECT_EQ(finish(f), PickResult::picked_window(target, {1400, 750, 1700, 950}));
}

TEST_F(X11DesktopTest, BorderFramesTheRectangleAndLetsClicksThrough) {
    const Window below = make_window({1450, 700, 1850, 1000}, 0x101010, ButtonPressMask);
    auto border = m_desktop->show_border({1500, 750, 1700, 850}, 1.0f);
    ASSERT_NE(border, nullptr);
    const Window frame = wait_for_class("ZavShotFrame");
    ASSERT_EQ(frame, border->window_id());
    XWindowAttributes attr;
    ASSERT_TRUE(XGetWindowAttributes(m_d, frame, &attr));
    EXPECT_EQ((Rect{attr.x, attr.y, attr.x + attr.width, attr.y + attr.height}), (Rect{1497, 747, 1703, 853}));

    // The frame shows just outside the recorded rectangle; the inside is the window below.
    auto img = m_desktop->grab({1490, 740, 1710, 860});
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(pixel_at(**img, 1498, 800), 0xFFEF4444u);
    EXPECT_EQ(pixel_at(**img, 1499, 749), 0xFFEF4444u);
    EXPECT_EQ(pixel_at(**img, 1702, 852), 0xFFEF4444u);
    EXPECT_EQ(pixel_at(**img, 1500, 800), 0xFF101010u);
    EXPECT_EQ(pixel_at(**img, 1699, 849), 0xFF101010u);
    EXPECT_EQ(pixel_at(**img, 1496, 800), 0xFF101010u);

    // A click on the frame reaches the window below it.
    XSelectInput(m_d, below, ButtonPressMask);
    move(1498, 800);
    button(1, true);
    button(1, false);
    bool got = false;
    for (int i = 0; i < 100 && !got; ++i) {
        XEvent e;
        got = XCheckWindowEvent(m_d, below, ButtonPressMask, &e);
        if (!got) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(got);

    // A window raised over the frame later does not hide it for long.
    make_window({1460, 710, 1520, 950}, 0x202020);
    std::uint32_t on_top = 0;
    for (int i = 0; i < 100 && on_top != 0xFFEF4444u; ++i) {
        std::this_thread::sleep_for(10ms);
        auto again = m_desktop->grab({1498, 800, 1499, 801});
        ASSERT_TRUE(again.has_value());
        on_top = pixel_at(**again, 1498, 800);
    }
    EXPECT_EQ(on_top, 0xFFEF4444u);

    border->close();  // from this thread, not the border's
    EXPECT_EQ(find_class("ZavShotFrame"), 0u);
    border->close();  // twice is harmless
}

TEST_F(X11DesktopTest, CountdownShowsADiscAndEscapeCancelsIt) {
    const MonitorInfo mon{{0, 0, 1920, 1080}, 1, 1.0f, {0, 0, 1920, 1080}};
    auto f = std::async(std::launch::async, [&] { return m_desktop->show_countdown(mon); });
    const Window disc = wait_for_class("ZavShotCount");
    ASSERT_NE(disc, 0u);
    XWindowAttributes attr;
    ASSERT_TRUE(XGetWindowAttributes(m_d, disc, &attr));
    EXPECT_EQ((Rect{attr.x, attr.y, attr.x + attr.width, attr.y + attr.height}), (Rect{900, 480, 1020, 600}));
    key(XK_Escape, true);
    const bool ran_out = f.get();
    key(XK_Escape, false);
    EXPECT_FALSE(ran_out);
    EXPECT_EQ(find_class("ZavShotCount"), 0u);
}

TEST_F(X11DesktopTest, CountdownCancelsOnAnEscapeTapBetweenTwoChecks) {
    const MonitorInfo mon{{0, 0, 1920, 1080}, 1, 1.0f, {0, 0, 1920, 1080}};
    auto f = std::async(std::launch::async, [&] { return m_desktop->show_countdown(mon); });
    ASSERT_NE(wait_for_class("ZavShotCount"), 0u);
    std::this_thread::sleep_for(200ms);  // past the first check, which ignores what came before
    // Down and up within a millisecond, far shorter than the time between two checks.
    XTestFakeKeyEvent(m_d, XKeysymToKeycode(m_d, XK_Escape), True, 0);
    XTestFakeKeyEvent(m_d, XKeysymToKeycode(m_d, XK_Escape), False, 0);
    XSync(m_d, False);
    ASSERT_EQ(f.wait_for(1s), std::future_status::ready);
    EXPECT_FALSE(f.get());
    EXPECT_EQ(find_class("ZavShotCount"), 0u);
}

}  // namespace
}  // namespace zav
