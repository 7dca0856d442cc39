#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/frame_source.h"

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

TEST(FrameSource, WindowThatDoesNotExistFails) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    FrameSourceRequest req;
    req.kind = FrameSourceRequest::Kind::Window;
    req.window = 0x7FFFFFF;  // no such window
    EXPECT_FALSE(platform::open_frame_source(req));
}

}  // namespace
}  // namespace zav
