// Pinned windows on a real X server (the tests skip without $DISPLAY): the window's class,
// title, place and size, the counters, and what keys and the mouse do to it, driven by XTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/test_mode.h"
#include "capture/pin.h"
#include "capture/pin_model.h"
#include "platform/pin.h"

// XTest's prototypes need Xlib's Status macro, which x11_headers.h removes once Xlib is read;
// the program's headers above are already in, so the macro can no longer reach them.
#include <X11/extensions/XTest.h>

#include "platform/x11/x11_connection.h"

namespace zav {
namespace {

using namespace std::chrono_literals;

// Polls every 10 ms on the calling thread and returns as soon as the condition holds. The final
// call after the deadline catches a change that came during the last sleep.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// Makes an opaque picture with bytes in blue, green, red, alpha order. Blue is the pixel index
// modulo 251, so a picture drawn at the wrong offset shows up as a wrong colour. Returns null if
// the image cannot be made.
ImagePtr make_shot(int x, int y, int w, int h) {
    // Widening w first makes the whole product std::size_t, so it cannot overflow int.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = std::uint8_t(i / 4 % 251);
        px[i + 1] = 90;
        px[i + 2] = 200;
        px[i + 3] = 255;
    }
    auto image = make_image(x, y, w, h, std::move(px));
    EXPECT_TRUE(image.has_value());
    return image.value_or(nullptr);
}

// The portable model behind a pin driven straight through the seam, so that a test can place
// the window where the pointer reaches whatever the process's test mode says.
class ModelHandler final : public PinModelHandler {
public:
    ModelHandler(int w, int h) : PinModelHandler(w, h, 1.0f) {}
    void shown(std::uint64_t handle) override { m_handle = handle; }
    void copy() override { ++m_copies; }

    // Zero means the window has not been shown yet. Both members are atomic because the pin's
    // thread writes them while the test polls.
    std::atomic<std::uint64_t> m_handle{0};
    std::atomic<int> m_copies{0};
};

class PinWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
        // The program's own kind of connection: a query about a window that has just closed
        // is recorded as an error instead of ending the test process.
        m_connection = platform::x11::open_display(nullptr);
        m_display = m_connection.get();
        if (!m_display) GTEST_SKIP() << "cannot open the display";
        int ev = 0, err = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &ev, &err, &major, &minor)) GTEST_SKIP() << "no XTest";
    }


    // Starts a pin of a 300 x 200 picture at (100, 100) through the seam and waits until it
    // is viewable.
    void open_model_pin() {
        // The image and the handler stay in the fixture because the pin's thread uses the raw
        // pixel pointer and the handler reference for as long as the window runs.
        m_image = make_shot(100, 100, 300, 200);
        m_handler = std::make_unique<ModelHandler>(300, 200);
        m_thread = std::thread([this] {
            m_result = platform::run_pin_window({m_image->pixels.data(), 300, 200},
                                                Rect{100, 100, 400, 300}, *m_handler);
            // Set last, after m_result, so a true value means run_pin_window() has returned.
            m_ended = true;
        });
        // The handle has to be known before the window can be asked about, and input sent before
        // it is viewable would not reach it.
        ASSERT_TRUE(wait_for([&] { return m_handler->m_handle != 0; }));
        ASSERT_TRUE(wait_for([&] { return viewable(m_handler->m_handle); }));
    }
    // Ends the pin's thread on either path. If the window is still open, it is destroyed from this
    // connection so that the join does not wait on a window nobody closes.
    void finish_model_pin() {
        if (!m_ended && m_handler && m_handler->m_handle) {
            XDestroyWindow(m_display, Window(m_handler->m_handle.load()));
            XSync(m_display, False);
        }
        if (m_thread.joinable()) m_thread.join();
    }

    bool viewable(std::uint64_t w) {
        XWindowAttributes a{};
        // A window that has already closed makes the query fail, which counts as not viewable.
        return XGetWindowAttributes(m_display, Window(w), &a) && a.map_state == IsViewable;
    }
    Rect rect_of(std::uint64_t w) {
        XWindowAttributes a{};
        XGetWindowAttributes(m_display, Window(w), &a);
        int x = 0, y = 0;
        Window child = 0;
        // The attributes give a position relative to the parent, and a window manager may put the
        // window inside a frame of its own. Translating the window's (0, 0) to the root gives its
        // true place on the screen.
        XTranslateCoordinates(m_display, Window(w), DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        return Rect{x, y, x + a.width, y + a.height};
    }
    void move_pointer(int x, int y) {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, 0);
        // Waits until the server has processed the request. The pin's thread handles the resulting
        // event later, so tests still poll for its effect.
        XSync(m_display, False);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(m_display, b, down, 0);
        XSync(m_display, False);
    }
    void click(unsigned b) {
        button(b, true);
        button(b, false);
    }
    void key(KeySym sym, bool ctrl = false) {
        const KeyCode control = XKeysymToKeycode(m_display, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (ctrl) XTestFakeKeyEvent(m_display, control, True, 0);
        XTestFakeKeyEvent(m_display, code, True, 0);
        XTestFakeKeyEvent(m_display, code, False, 0);
        // Control is released again here, or it would stay pressed for later keys and clicks, in
        // other tests too.
        if (ctrl) XTestFakeKeyEvent(m_display, control, False, 0);
        XSync(m_display, False);
    }
    // Keys from XTest go to the window with the input focus. X refuses the focus to a window that
    // is not viewable, so callers wait for that first.
    void focus(std::uint64_t w) {
        XSetInputFocus(m_display, Window(w), RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
    }

    // Owns the connection; m_display is only a borrowed pointer to it.
    platform::x11::DisplayPtr m_connection;
    Display* m_display = nullptr;
    ImagePtr m_image;
    std::unique_ptr<ModelHandler> m_handler;
    std::thread m_thread;
    std::atomic<bool> m_ended{false};
    // Not atomic, so it is read only after finish_model_pin() has joined the thread.
    bool m_result = false;
};

TEST_F(PinWindowTest, OpensWhereTheShotWasAndClosesOnEscape) {
    const auto base = open_pins();
    ImagePtr shot = make_shot(100, 100, 300, 200);
    ASSERT_TRUE(shot);
    // create_pin_window() returns only once the pin has closed, so it needs its own thread. The
    // lambda holds its own copy of the image pointer.
    std::thread pin([shot] { create_pin_window(shot); });
    ASSERT_TRUE(wait_for([&] { return open_pins() == base + 1; }));
    const std::uint64_t handle = last_pin();
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(wait_for([&] { return viewable(handle); }));

    // The place depends on the process's test mode: (100, 100) without it, (-20000, -20000) with
    // it.
    const Rect expected = initial_pin_rect(100, 100, 300, 200, test_mode());
    EXPECT_EQ(rect_of(handle), expected);

    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(m_display, Window(handle), &hint));
    EXPECT_STREQ(hint.res_class, "ZavShotPin");
    XFree(hint.res_name);
    XFree(hint.res_class);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(m_display, Window(handle), &name));
    EXPECT_STREQ(name, "ZAV Duza");
    XFree(name);

    // Above all windows and off the taskbar.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_display, Window(handle), XInternAtom(m_display, "_NET_WM_STATE", False), 0,
                       16, False, XA_ATOM, &type, &format, &count, &rest, &data);
    std::vector<std::string> states;
    for (unsigned long i = 0; i < count; ++i) {
        // Xlib returns format 32 properties as an array of longs, the size of Atom, whatever the
        // width of long; hence the cast. If the property is absent, count stays 0 and the searches
        // below fail.
        char* s = XGetAtomName(m_display, reinterpret_cast<Atom*>(data)[i]);
        states.emplace_back(s);
        XFree(s);
    }
    if (data) XFree(data);
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());

    focus(handle);
    key(XK_Escape);
    EXPECT_TRUE(wait_for([&] { return open_pins() == base; }));
    // If Escape did not work, destroying the window lets the thread finish; otherwise the join
    // below would hang.
    if (open_pins() != base) {
        XDestroyWindow(m_display, Window(handle));
        XSync(m_display, False);
    }
    pin.join();
    EXPECT_EQ(last_pin(), handle) << "closing keeps the last handle";
}

TEST_F(PinWindowTest, TwoPinsCountAndTheLastIsTheSecond) {
    const auto base = open_pins();
    ImagePtr a = make_shot(0, 0, 50, 40), b = make_shot(60, 0, 50, 40);
    std::thread first([a] { create_pin_window(a); });
    // The first pin must be counted before the second starts, or last_pin() could not tell which
    // handle is whose.
    ASSERT_TRUE(wait_for([&] { return open_pins() == base + 1; }));
    const auto first_handle = last_pin();
    std::thread second([b] { create_pin_window(b); });
    ASSERT_TRUE(wait_for([&] { return open_pins() == base + 2; }));
    const auto second_handle = last_pin();
    EXPECT_NE(first_handle, second_handle);
    for (auto h : {first_handle, second_handle}) {
        ASSERT_TRUE(wait_for([&] { return viewable(h); }));
        // Each pin is focused in turn so that its own Escape reaches it. The first closes first,
        // and the last handle must still be the second one's.
        focus(h);
        key(XK_Escape);
    }
    EXPECT_TRUE(wait_for([&] { return open_pins() == base; }));
    first.join();
    second.join();
    EXPECT_EQ(last_pin(), second_handle);
}

TEST_F(PinWindowTest, PaintsThePictureInsideARedFrame) {
    open_model_pin();
    // The screen's pixel at a point, as 0xRRGGBB; waits for the first paint to land.
    auto pixel_at = [&](int x, int y) {
        // Reads the root window, so the test sees what is really on the screen at that point.
        XImage* img = XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0ul;
        const unsigned long v = XGetPixel(img, 0, 0) & 0xffffff;
        XDestroyImage(img);
        return v;
    };
    // Picture pixel (150, 100): blue = (100 * 300 + 150) % 251 = 30, green 90, red 200.
    EXPECT_TRUE(wait_for([&] { return pixel_at(250, 200) == 0xc85a1eul; })) << std::hex << pixel_at(250, 200);
    EXPECT_EQ(pixel_at(100, 100), 0xef4444ul) << "frame";
    EXPECT_EQ(pixel_at(399, 299), 0xef4444ul) << "frame";
    // One pixel in from the corner is picture pixel (1, 1), index 301, so blue is 301 - 251 = 50.
    // This shows that the frame is one pixel thick and covers the picture without shifting it.
    EXPECT_EQ(pixel_at(101, 101), 0xc85a00ul | ((301 % 251) & 0xff)) << "picture just inside";
    move_pointer(250, 200);
    click(Button3);
    EXPECT_TRUE(wait_for([&] { return m_ended.load(); }));
    finish_model_pin();
}

TEST_F(PinWindowTest, WheelZoomsAboutTheCursorAndRightClickCloses) {
    open_model_pin();
    const auto w = m_handler->m_handle.load();
    move_pointer(250, 200);
    click(Button4);
    // X reports the wheel as buttons 4 (up) and 5 (down). With the cursor at the centre, one step
    // up grows 300 x 200 to 330 x 220, 15 pixels out on the left and right and 10 on the top and
    // bottom.
    EXPECT_TRUE(wait_for([&] { return rect_of(w) == Rect{85, 90, 415, 310}; }));
    click(Button5);
    EXPECT_TRUE(wait_for([&] { return rect_of(w) == Rect{100, 100, 400, 300}; }));
    click(Button3);
    EXPECT_TRUE(wait_for([&] { return m_ended.load(); }));
    finish_model_pin();
    EXPECT_TRUE(m_result);
}

TEST_F(PinWindowTest, DragMovesAndDoubleClickCloses) {
    open_model_pin();
    const auto w = m_handler->m_handle.load();
    move_pointer(150, 150);
    button(Button1, true);
    move_pointer(200, 170);
    move_pointer(250, 170);
    button(Button1, false);
    // The pointer went from (150, 150) to (250, 170), so the window moves by (100, 20) and keeps
    // its size.
    EXPECT_TRUE(wait_for([&] { return rect_of(w) == Rect{200, 120, 500, 320}; }));
    EXPECT_FALSE(m_ended);
    // The clicks follow each other without a pause to count as a double click. The pointer is
    // still at (250, 170), inside the moved window and away from the close box.
    click(Button1);
    click(Button1);
    EXPECT_TRUE(wait_for([&] { return m_ended.load(); }));
    finish_model_pin();
}

TEST_F(PinWindowTest, CtrlCCopiesAndTheCloseBoxCloses) {
    open_model_pin();
    const auto w = m_handler->m_handle.load();
    focus(w);
    // The plain C goes first, so if it copied as well, the count would end at 2.
    key(XK_c);
    key(XK_c, true);
    EXPECT_TRUE(wait_for([&] { return m_handler->m_copies == 1; }));
    // Leaves time for a late second copy to arrive before the count is checked again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_handler->m_copies, 1) << "C without Ctrl copies nothing";

    // The close box appears once the pointer poll sees the pointer over the window.
    move_pointer(390, 110);
    // Two poll periods leave room for a full poll after the move. A click before that would find
    // no close box, because the box counts only while the window is hovered.
    std::this_thread::sleep_for(std::chrono::milliseconds(kPinHoverPollMs * 2));
    click(Button1);
    EXPECT_TRUE(wait_for([&] { return m_ended.load(); }));
    finish_model_pin();
}

}  // namespace
}  // namespace zav
