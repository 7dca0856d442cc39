// Global shortcuts on X11 under $DISPLAY: a grabbed combination reaches the handler when the key
// is pressed (with CapsLock or NumLock as well), once however long it is held, another client
// cannot take it, and releasing the grabs frees it.
#include "platform/gtk/x11_shortcuts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace zav::platform::gtk {
namespace {

using namespace std::chrono_literals;

struct Keys {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::string, ShortcutState>> got;
    X11Shortcuts::Handler handler() {
        return [this](const std::string& accel, ShortcutState st) {
            std::lock_guard lock(m);
            got.emplace_back(accel, st);
            cv.notify_all();
        };
    }
    bool wait_for(std::size_t n, std::chrono::milliseconds limit = 3s) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, limit, [&] { return got.size() >= n; });
    }
    std::size_t size() {
        std::lock_guard lock(m);
        return got.size();
    }
};

class X11ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        // A busy server may turn a connection away for a moment.
        for (int i = 0; i < 20 && !m_display; ++i) {
            m_display = XOpenDisplay(nullptr);
            if (!m_display) std::this_thread::sleep_for(50ms);
        }
        ASSERT_NE(m_display, nullptr);
        int a, b, c, d;
        if (!XTestQueryExtension(m_display, &a, &b, &c, &d)) GTEST_SKIP() << "no XTEST";
    }
    void TearDown() override {
        if (m_display) XCloseDisplay(m_display);
    }
    // Presses and releases the keys in order, like a user would.
    void type(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, k), True, 0);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, 0);
        XSync(m_display, False);
    }
    void key(KeySym k, bool down) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, k), down ? True : False, 0);
        XSync(m_display, False);
    }
    Display* m_display = nullptr;
};

TEST_F(X11ShortcutsTest, GrabbedComboReachesTheHandlerOnPressAndRelease) {
    Keys keys;
    X11Shortcuts shortcuts(keys.handler());
    ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Shift+F9"));
    type({XK_Control_L, XK_Shift_L, XK_F9});
    ASSERT_TRUE(keys.wait_for(2));
    EXPECT_EQ(keys.got[0], std::make_pair(std::string("Ctrl+Shift+F9"), ShortcutState::Pressed));
    EXPECT_EQ(keys.got[1], std::make_pair(std::string("Ctrl+Shift+F9"), ShortcutState::Released));

    // NumLock on still matches.
    type({XK_Num_Lock});
    type({XK_Control_L, XK_Shift_L, XK_F9});
    type({XK_Num_Lock});
    EXPECT_TRUE(keys.wait_for(4));

    // Another modifier set is another combination.
    type({XK_Control_L, XK_F9});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(keys.size(), 4u);

    ASSERT_TRUE(shortcuts.unregister_all());
    type({XK_Control_L, XK_Shift_L, XK_F9});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(keys.size(), 4u);
}

TEST_F(X11ShortcutsTest, AHeldComboIsOnePressWhateverTheAutoRepeat) {
    Keys keys;
    X11Shortcuts shortcuts(keys.handler());
    ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Shift+F10"));
    // Well past the server's auto-repeat delay: the key sends KeyPress after KeyPress.
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    key(XK_F10, true);
    std::this_thread::sleep_for(1500ms);
    // The modifiers go up first: the release still belongs to the combination.
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    key(XK_F10, false);
    ASSERT_TRUE(keys.wait_for(2));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.got[0], std::make_pair(std::string("Ctrl+Shift+F10"), ShortcutState::Pressed));
    EXPECT_EQ(keys.got[1], std::make_pair(std::string("Ctrl+Shift+F10"), ShortcutState::Released));

    // The next physical press acts again.
    type({XK_Control_L, XK_Shift_L, XK_F10});
    ASSERT_TRUE(keys.wait_for(4));
    EXPECT_EQ(keys.got[2].second, ShortcutState::Pressed);
}

TEST(X11ShortcutsRepeat, APressOfAKeyAlreadyDownIsDroppedUntilItGoesUp) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Keys keys;
    X11Shortcuts shortcuts(keys.handler());
    ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+F7"));
    ASSERT_TRUE(shortcuts.register_shortcut("Super+F7"));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const unsigned f7 = XKeysymToKeycode(d, XK_F7);
    XCloseDisplay(d);
    const unsigned ctrl_alt = ControlMask | Mod1Mask;
    struct Event {
        unsigned state;
        bool pressed;
    };
    // Repeats of the held combination, a repeat after a modifier went up (no combination) and
    // one after it came back, then the release without modifiers, then a new press of another
    // combination on the same key.
    const Event events[] = {{ctrl_alt, true}, {ctrl_alt, true}, {ControlMask, true}, {ctrl_alt, true},
                            {0, false},       {0, false},       {Mod4Mask, true},    {Mod4Mask, true}, {Mod4Mask, false}};
    for (const auto& e : events) shortcuts.dispatch_for_test(f7, e.state, e.pressed);
    const std::vector<std::pair<std::string, ShortcutState>> want = {
        {"Ctrl+Alt+F7", ShortcutState::Pressed},
        {"Ctrl+Alt+F7", ShortcutState::Released},
        {"Super+F7", ShortcutState::Pressed},
        {"Super+F7", ShortcutState::Released},
    };
    EXPECT_EQ(keys.got, want);
}

TEST_F(X11ShortcutsTest, AComboHeldByAnotherClientIsRefusedUntilReleased) {
    Keys a_keys, b_keys;
    X11Shortcuts a(a_keys.handler());
    X11Shortcuts b(b_keys.handler());
    ASSERT_TRUE(a.register_shortcut("Ctrl+Alt+F8"));
    auto taken = b.register_shortcut("Ctrl+Alt+F8");
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().find("(0x0000000A)"), std::string::npos) << taken.error();  // BadAccess
    ASSERT_TRUE(a.unregister_all());
    EXPECT_TRUE(b.register_shortcut("Ctrl+Alt+F8"));
    EXPECT_FALSE(b.register_shortcut("Ctrl+Alt+"));
}

}  // namespace
}  // namespace zav::platform::gtk
