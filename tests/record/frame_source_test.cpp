#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/frame_source.h"

// Xlib's Status macro would rewrite the project's own Status: its headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#undef Status

namespace zav {
namespace {

using platform::FrameSourceRequest;

TEST(FrameSource, NoDisplayAnswersNoWgc) {
    const char* old = getenv("DISPLAY");
    const std::string saved = old ? old : "";
    ::setenv("DISPLAY", ":399.7", 1);  // no such server
    FrameSourceRequest req;
    req.rect = {0, 0, 64, 64};
    auto src = platform::open_frame_source(req);
    if (old) ::setenv("DISPLAY", saved.c_str(), 1);
    else ::unsetenv("DISPLAY");
    ASSERT_FALSE(src);
    EXPECT_EQ(src.error(), "no_wgc");
}

TEST(FrameSource, GrabsTheRectangleOpaqueAndBlackOffScreen) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    FrameSourceRequest req;
    req.rect = {0, 0, 64, 48};
    req.cursor = true;
    auto src = platform::open_frame_source(req);
    ASSERT_TRUE(src) << src.error();
    EXPECT_EQ((*src)->width(), 64u);
    EXPECT_EQ((*src)->height(), 48u);
    std::vector<std::uint8_t> px(64 * 48 * 4, 7);
    auto r = (*src)->next_frame(px.data());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(*r);
    for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255);
    EXPECT_FALSE((*src)->target_gone());

    // Half of this area lies left of the screen: that half is black in every frame.
    FrameSourceRequest edge;
    edge.rect = {-16, 0, 16, 8};
    auto e = platform::open_frame_source(edge);
    ASSERT_TRUE(e) << e.error();
    std::vector<std::uint8_t> ep(32 * 8 * 4, 7);
    for (int n = 0; n < 2; ++n) {
        auto er = (*e)->next_frame(ep.data());
        ASSERT_TRUE(er && *er);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const std::uint8_t* p = &ep[(y * 32 + x) * 4];
                ASSERT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
                ASSERT_EQ(p[3], 255);
            }
    }
}

TEST(FrameSource, ItsBuffersAreSeparateAndStayWhereTheyAre) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    FrameSourceRequest req;
    req.rect = {0, 0, 64, 48};
    auto src = platform::open_frame_source(req);
    ASSERT_TRUE(src) << src.error();
    platform::FrameView views[platform::FrameSource::kBuffers];
    for (unsigned b = 0; b < platform::FrameSource::kBuffers; ++b) {
        views[b] = (*src)->view(b);
        ASSERT_GE(views[b].stride, 64u * 4);
        for (unsigned a = 0; a < b; ++a) EXPECT_NE(views[a].pixels, views[b].pixels);
    }
    ASSERT_TRUE(*(*src)->grab(1));
    for (unsigned b = 0; b < platform::FrameSource::kBuffers; ++b) EXPECT_EQ((*src)->view(b).pixels, views[b].pixels);
    // A buffer not grabbed into yet is still black.
    EXPECT_EQ(views[2].pixels[0] | views[2].pixels[1] | views[2].pixels[2], 0);
}

// Plain windows on a server without a window manager: the recorded window is read from its
// own picture, so a window over it does not show, and after it shrinks the rest is black.
TEST(FrameSource, AWindowIsRecordedAsItselfEvenWhenCovered) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int ev = 0, er = 0;
    if (!XCompositeQueryExtension(d, &ev, &er)) {
        XCloseDisplay(d);
        GTEST_SKIP() << "no Composite";
    }
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    const auto make = [&](int x, int y, int w, int h, unsigned long colour) {
        XSetWindowAttributes a{};
        a.background_pixel = colour;
        a.override_redirect = True;
        const ::Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XMapRaised(d, win);
        return win;
    };
    // In the screen's bottom-right corner, out of the way of other clients of the server.
    const ::Window target = make(sw - 200, sh - 120, 120, 80, 0xDC2828);
    XSync(d, False);
    FrameSourceRequest req;
    req.kind = FrameSourceRequest::Kind::Window;
    req.window = target;
    auto src = platform::open_frame_source(req);
    ASSERT_TRUE(src) << src.error();
    EXPECT_EQ((*src)->width(), 120u);
    EXPECT_EQ((*src)->height(), 80u);
    const ::Window cover = make(sw - 140, sh - 120, 140, 120, 0x1E5AD2);
    XSync(d, False);
    std::vector<std::uint8_t> px(120 * 80 * 4);
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * 120 + x) * 4];
        return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    };
    ASSERT_TRUE(*(*src)->next_frame(px.data()));
    EXPECT_EQ(at(10, 10), 0xDC2828u);
    EXPECT_EQ(at(100, 40), 0xDC2828u);  // under the cover

    XResizeWindow(d, target, 60, 40);
    XClearWindow(d, target);
    XSync(d, False);
    ASSERT_TRUE(*(*src)->next_frame(px.data()));
    EXPECT_EQ(at(10, 10), 0xDC2828u);
    EXPECT_EQ(at(70, 10), 0u);
    EXPECT_EQ(at(10, 50), 0u);
    EXPECT_EQ(at(119, 79), 0u);

    // Grown past the start size: the picture is cut at it.
    XResizeWindow(d, target, 180, 110);
    XClearWindow(d, target);
    XSync(d, False);
    ASSERT_TRUE(*(*src)->next_frame(px.data()));
    EXPECT_EQ(at(119, 79), 0xDC2828u);
    XDestroyWindow(d, cover);
    XDestroyWindow(d, target);
    XCloseDisplay(d);
}

TEST(FrameSource, WindowThatDoesNotExistFails) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    FrameSourceRequest req;
    req.kind = FrameSourceRequest::Kind::Window;
    req.window = 0x7FFFFFF;  // no such window
    EXPECT_FALSE(platform::open_frame_source(req));
}

}  // namespace
}  // namespace zav
