// Display test: the pointer-button poll of a real recording against an X server, with presses
// made through XTest.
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
    // The middle button does not make markers.
    press(2, true);
    EXPECT_EQ(buttons->poll(), 0u);
    press(2, false);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace zav
