// Display test: the pointer-button poll of a real recording against an X server, with presses
// made through XTest, including clicks shorter than the time between two polls.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/pointer_buttons.h"

namespace zav {
namespace {

using platform::kButtonHeld;
using platform::kButtonPressed;

TEST(PointerButtons, APressIsSeenOnceThenHeldThenReleased) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &ev, &er, &major, &minor)) {
        XCloseDisplay(d);
        GTEST_SKIP() << "no XTest";
    }
    auto buttons = platform::open_pointer_buttons();
    ASSERT_TRUE(buttons);
    const auto press = [d](unsigned button, bool down) {
        XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime);
        XSync(d, False);
    };
    EXPECT_EQ(buttons->poll(), 0u);
    for (unsigned button : {1u, 3u}) {
        SCOPED_TRACE(button);
        press(button, true);
        EXPECT_EQ(buttons->poll(), kButtonHeld | kButtonPressed);
        EXPECT_EQ(buttons->poll(), kButtonHeld);
        press(button, false);
        EXPECT_EQ(buttons->poll(), 0u);
    }
    // A click that goes down and up between two polls is still a press, once.
    for (unsigned button : {1u, 3u}) {
        SCOPED_TRACE(button);
        press(button, true);
        press(button, false);
        press(button, true);
        press(button, false);
        EXPECT_EQ(buttons->poll(), kButtonPressed);
        EXPECT_EQ(buttons->poll(), 0u);
    }
    // A click ended while the other button stays held: a press, and held.
    press(3, true);
    EXPECT_EQ(buttons->poll(), kButtonHeld | kButtonPressed);
    press(1, true);
    press(1, false);
    EXPECT_EQ(buttons->poll(), kButtonHeld | kButtonPressed);
    press(3, false);
    // The middle button and the wheel do not make markers.
    for (unsigned button : {2u, 4u, 5u}) {
        press(button, true);
        press(button, false);
    }
    press(2, true);
    EXPECT_EQ(buttons->poll(), 0u);
    press(2, false);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace zav
