/*
 * Checks the picture side of a recording as plain calculations on memory buffers, with no display
 * and no real waiting: output sizes, the synthetic test picture, click markers, scaling and the
 * final overlay. A marker passes through three steps that are tested apart: step_click_markers
 * ages and moves the list, marker_ring turns one marker and a time into geometry and opacities,
 * and draw_marker_ring blends that into the pixels. The overlay test at the end runs scaling and
 * drawing together. Times are passed in as ticks, 5,000,000 to half a second, so exact ages can be
 * tested. Pixels are four bytes with blue first and alpha last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pointer_buttons.h"
#include "record/frame_pump.h"
#include "record/synthetic_frames.h"

namespace zav {
namespace {

using platform::kButtonHeld;
using platform::kButtonPressed;

// Sides are rounded down to even before the minimum of 64 is applied, so 65 passes as 64 while 63
// is refused. Above 4096 the longer side becomes 4096 and the other shrinks by the same factor:
// 7680 × 4320 gives 4320 × 4096 / 7680 = 2304.
TEST(RecordingSizes, EvenClampedAndCappedAt4096) {
    struct Case {
        std::int64_t w, h;
        bool ok;
        std::uint32_t even_w, even_h, out_w, out_h;
    };
    const Case cases[] = {
        {63, 100, false, 0, 0, 0, 0},          // too narrow
        {100, 65, true, 100, 64, 100, 64},     // 65 rounds down to 64, still accepted
        {100, 64, true, 100, 64, 100, 64},
        {64, 64, true, 64, 64, 64, 64},
        {101, 99, true, 100, 98, 100, 98},
        {-5, 200, false, 0, 0, 0, 0},
        {4096, 4096, true, 4096, 4096, 4096, 4096},
        {5000, 3000, true, 5000, 3000, 4096, 2456},  // 3000 × 0.8192 = 2457.6 → 2457 → 2456
        {3000, 5000, true, 3000, 5000, 2456, 4096},
        {7680, 4320, true, 7680, 4320, 4096, 2304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto s = recording_sizes(c.w, c.h);
        ASSERT_EQ(s.has_value(), c.ok);
        // A refused size holds no value, so the fields below must not be read.
        if (!s) continue;
        EXPECT_EQ(s->even_w, c.even_w);
        EXPECT_EQ(s->even_h, c.even_h);
        EXPECT_EQ(s->out_w, c.out_w);
        EXPECT_EQ(s->out_h, c.out_h);
        // Comparing widths is enough for these cases, because both sides shrink together.
        EXPECT_EQ(s->scaled(), c.out_w != c.even_w);
        EXPECT_EQ(s->out_w % 2, 0u);
        EXPECT_EQ(s->out_h % 2, 0u);
    }
}

// The columns the white bar covers in row 0 of a frame (the top-left quarter is not white).
std::vector<int> white_columns(const std::vector<std::uint8_t>& px, int w) {
    std::vector<int> out;
    for (int j = 0; j < w; ++j) {
        std::uint32_t v;
        // Copying the bytes avoids reading a byte buffer through a wider pointer type. White has
        // four equal bytes, so the test for it does not depend on byte order.
        std::memcpy(&v, &px[static_cast<std::size_t>(j) * 4], 4);
        if (v == 0xFFFFFFFFu) out.push_back(j);
    }
    return out;
}

TEST(SyntheticFrames, BarMovesEightPixelsPerFrameAndWraps) {
    SyntheticFrameSource src(640, 360);
    std::vector<std::uint8_t> px(640 * 360 * 4);
    const std::vector<int> first{0, 1, 2, 3, 4, 5, 6, 7}, second{8, 9, 10, 11, 12, 13, 14, 15};
    ASSERT_TRUE(*src.next_frame(px.data()));
    EXPECT_EQ(white_columns(px, 640), first);
    ASSERT_TRUE(*src.next_frame(px.data()));
    EXPECT_EQ(white_columns(px, 640), second);
    // The bar now covers columns 8 to 15, so pixel 0 shows the top-left quarter again; after the
    // first call it would still be white.
    std::uint32_t v;
    std::memcpy(&v, px.data(), 4);
    EXPECT_EQ(v, 0xFFDC2828u);
    EXPECT_EQ(px[0], 0x28);  // blue comes first in memory
    EXPECT_EQ(px[2], 0xDC);
    // 640 / 8 = 80 positions: the call with counter 79 paints the last one, the next wraps.
    for (int n = 3; n <= 80; ++n) ASSERT_TRUE(*src.next_frame(px.data()));
    EXPECT_EQ(white_columns(px, 640), (std::vector<int>{632, 633, 634, 635, 636, 637, 638, 639}));
    ASSERT_TRUE(*src.next_frame(px.data()));
    EXPECT_EQ(white_columns(px, 640), first);
}

// The points sit on both sides of each border: column 49 is still left and 50 is right, row 48 is
// still top and 49 is bottom. The bar is painted over the quarters at full height, hence white at
// (24, 98), and it ends before column 32.
TEST(SyntheticFrames, QuartersOfOddSizes) {
    struct Case {
        std::uint32_t j, i, want;
    };
    // 101 × 99: half width 50, half height 49; the bar of counter 3 covers 24..31.
    const Case cases[] = {{0, 0, 0xFFDC2828u},  {49, 48, 0xFFDC2828u}, {50, 0, 0xFF28B43Cu}, {0, 49, 0xFF1E5AD2u},
                          {100, 98, 0xFF808080u}, {24, 98, 0xFFFFFFFFu}, {31, 0, 0xFFFFFFFFu}, {32, 0, 0xFFDC2828u}};
    for (const auto& c : cases) EXPECT_EQ(synthetic_pixel(3, 101, 99, c.j, c.i), c.want) << c.j << "," << c.i;
}

TEST(ClickMarkers, StepTable) {
    const std::int64_t now = 100'000'000;
    struct Case {
        const char* name;
        std::vector<ClickMarker> before;
        std::optional<ClickPoint> pending;
        std::optional<ButtonSample> real;
        std::vector<ClickMarker> after;
    };
    // These two lie on either side of the age limit: a marker aged exactly 5,000,000 ticks is
    // dropped, one tick less is kept.
    const ClickMarker old_a{1, 1, now - 5'000'000}, kept_b{2, 2, now - 4'999'999};
    const Case cases[] = {
        {"drops markers past half a second, keeps the order", {old_a, kept_b, old_a}, {}, {}, {kept_b}},
        {"a pending click is appended as given", {kept_b}, ClickPoint{100, 50}, {}, {kept_b, {100, 50, now}}},
        {"no button: nothing", {kept_b}, {}, ButtonSample{0, 9, 9}, {kept_b}},
        {"a press appends at the pointer", {kept_b}, {}, ButtonSample{kButtonHeld | kButtonPressed, 7, 8},
         {kept_b, {7, 8, now}}},
        {"a held button drags the newest marker", {old_a, kept_b}, {}, ButtonSample{kButtonHeld, 30, 40}, {{30, 40, now}}},
        {"a held button without a marker appends", {}, {}, ButtonSample{kButtonHeld, 3, 4}, {{3, 4, now}}},
        {"pending first, then the press", {}, ClickPoint{1, 2}, ButtonSample{kButtonPressed, 5, 6},
         {{1, 2, now}, {5, 6, now}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = c.before;
        // Dropping comes before dragging. In the held-button case old_a goes first, then kept_b
        // takes both the pointer's place and the current time, which restarts its life.
        step_click_markers(list, now, c.pending, c.real);
        EXPECT_EQ(list, c.after);
    }
}

TEST(ClickMarkers, HeldClickStaysFullSizeThenGrowsAndFades) {
    std::vector<ClickMarker> list;
    std::int64_t t = 0;
    step_click_markers(list, t, {}, ButtonSample{kButtonHeld | kButtonPressed, 10, 10});
    // Two seconds of holding while moving: one marker that follows and stays young.
    for (int i = 1; i <= 60; ++i) {
        // Sixty steps add up to 19,999,980 ticks, about four marker lifetimes. The marker survives
        // only because each held step renews its time, which also keeps the radius at 14.
        t += 333'333;
        step_click_markers(list, t, {}, ButtonSample{kButtonHeld, 10 + i, 10});
        ASSERT_EQ(list.size(), 1u);
        EXPECT_FLOAT_EQ(marker_ring(list[0], t, 1.0f, 1.0f).radius, 14.0f);
    }
    EXPECT_FLOAT_EQ(list[0].x, 70.0f);
    const std::int64_t released = t;
    // Halfway through its life the ring has grown from 14 to 20, on its way to 26. The zero
    // position in the sample is ignored because no button is down.
    t += 2'500'000;
    step_click_markers(list, t, {}, ButtonSample{0, 0, 0});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FLOAT_EQ(marker_ring(list[0], t, 1.0f, 1.0f).radius, 20.0f);
    step_click_markers(list, released + 5'000'000, {}, ButtonSample{0, 0, 0});
    EXPECT_TRUE(list.empty());
}

TEST(ClickMarkers, RingGeometryAndFade) {
    struct Case {
        std::int64_t age_ticks;
        float out_scale, k;
        float cx, radius, stroke, fill, line;
    };
    // The output scale moves the centre, while k alone sizes the ring and its stroke, as the last
    // two rows show. At half age the fill has halved to 0.225 but the line still has three
    // quarters of its opacity, 0.95 × 0.75 = 0.7125, so the outline stays visible longer.
    const Case cases[] = {
        {0, 1.0f, 1.0f, 100.0f, 14.0f, 3.0f, 0.45f, 0.95f},
        {2'500'000, 1.0f, 1.0f, 100.0f, 20.0f, 3.0f, 0.225f, 0.7125f},
        {5'000'000, 1.0f, 1.0f, 100.0f, 26.0f, 3.0f, 0.0f, 0.0f},
        {9'000'000, 1.0f, 1.0f, 100.0f, 26.0f, 3.0f, 0.0f, 0.0f},  // clamped
        {-100, 1.0f, 1.0f, 100.0f, 14.0f, 3.0f, 0.45f, 0.95f},     // clamped at 0
        {0, 0.5f, 0.5f, 50.0f, 7.0f, 1.5f, 0.45f, 0.95f},          // half-size output, monitor scale 1
        {0, 0.5f, 1.0f, 50.0f, 14.0f, 3.0f, 0.45f, 0.95f},         // half-size output, monitor scale 2
    };
    for (const auto& c : cases) {
        const ClickMarker m{100, 50, 1'000'000'000};
        const MarkerRing r = marker_ring(m, m.t + c.age_ticks, c.out_scale, c.k);
        SCOPED_TRACE(c.age_ticks);
        EXPECT_FLOAT_EQ(r.cx, c.cx);
        EXPECT_FLOAT_EQ(r.cy, 50.0f * c.out_scale);
        EXPECT_FLOAT_EQ(r.radius, c.radius);
        EXPECT_FLOAT_EQ(r.stroke, c.stroke);
        // An absolute tolerance is used because the opacities reach zero, where a relative
        // comparison would allow almost no rounding error.
        EXPECT_NEAR(r.fill_alpha, c.fill, 1e-6);
        EXPECT_NEAR(r.line_alpha, c.line, 1e-6);
    }
}

std::vector<std::uint8_t> grey_frame(std::uint32_t w, std::uint32_t h, std::uint8_t v = 100) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, v);
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return px;
}

// Assumes rows without padding and does no range check, so x and y must lie inside the frame. The
// pointer is valid only while the vector keeps its storage.
const std::uint8_t* at(const std::vector<std::uint8_t>& px, std::uint32_t w, int x, int y) {
    return &px[(static_cast<std::size_t>(y) * w + x) * 4];
}

TEST(ClickMarkers, RingIsFilledThinlyAndOutlinedStrongly) {
    const std::uint32_t w = 80, h = 60;
    auto px = grey_frame(w, h);
    // Pixel centres lie at half coordinates, so 40.5, 30.5 is the middle of pixel (40, 30). With
    // radius 14 and stroke 3 the outline covers distances 12.5 to 15.5; pixel (54, 30) is at 14
    // and pixel (60, 30), at 20, is clear of it.
    draw_marker_ring(px.data(), w * 4, w, h, MarkerRing{40.5f, 30.5f, 14.0f, 3.0f, 0.45f, 0.95f});
    // The centre: grey under the 45 % fill, alpha untouched.
    const std::uint8_t* c = at(px, w, 40, 30);
    EXPECT_NEAR(c[0], 100 * 0.55 + 26 * 0.45, 1);
    EXPECT_NEAR(c[1], 100 * 0.55 + 199 * 0.45, 1);
    EXPECT_NEAR(c[2], 100 * 0.55 + 255 * 0.45, 1);
    EXPECT_EQ(c[3], 255);
    // On the outline (14 px right of the centre): the fill's edge under a 95 % line.
    const std::uint8_t* ring = at(px, w, 54, 30);
    EXPECT_GT(ring[2], 240);
    EXPECT_LT(ring[0], 40);
    // Outside the ring nothing changes.
    const std::uint8_t* out = at(px, w, 60, 30);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(at(px, w, 0, 0)[1], 100);
}

TEST(ClickMarkers, RingsReachingPastTheFrameAreClipped) {
    const std::uint32_t w = 64, h = 64;
    auto px = grey_frame(w, h);
    draw_marker_ring(px.data(), w * 4, w, h, MarkerRing{-3.0f, 62.0f, 26.0f, 6.0f, 0.45f, 0.95f});
    // This ring misses the frame entirely, so its huge coordinates must not lead to a write
    // outside the buffer.
    draw_marker_ring(px.data(), w * 4, w, h, MarkerRing{1e9f, -1e9f, 26.0f, 6.0f, 0.45f, 0.95f});
    EXPECT_NE(at(px, w, 0, 63)[2], 100);
    EXPECT_EQ(at(px, w, 63, 0)[2], 100);
}

TEST(FrameScale, AreaAverageAndPlainCopy) {
    // 4 × 2 picture of 2 × 2 blocks: black/white checks average to mid grey per block.
    std::vector<std::uint8_t> src(4 * 2 * 4, 255);
    // Each 2 × 2 block gets two black pixels, so its average is 2 × 255 / 4 = 127.5, and the
    // tolerance of 1 accepts rounding either way.
    const int blacks[][2] = {{0, 0}, {1, 1}, {3, 0}, {2, 1}};
    for (auto [x, y] : blacks)
        for (int c = 0; c < 3; ++c) src[(y * 4 + x) * 4 + c] = 0;
    std::vector<std::uint8_t> dst(2 * 1 * 4, 0);
    scale_frame(src.data(), 16, 4, 2, dst.data(), 8, 2, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(dst[i * 4 + 0], 128, 1) << i;
        EXPECT_EQ(dst[i * 4 + 3], 255);
    }
    // The same size copies rows of a wider stride exactly.
    std::vector<std::uint8_t> wide(6 * 2 * 4, 9), same(4 * 2 * 4, 0);
    // Row 1 starts at byte 24 in the source but at byte 16 in the copy. If the source stride were
    // ignored, byte 16 would hold 9 instead of 77.
    wide[6 * 4] = 77;  // first pixel of row 1
    scale_frame(wide.data(), 24, 4, 2, same.data(), 16, 4, 2);
    EXPECT_EQ(same[16], 77);
    EXPECT_EQ(same[31], 9);
}

TEST(FrameOverlay, TestClickLandsAtItsScaledPlace) {
    // Scaled output comes only from sides above 4096; the sizes are set by hand to keep it small.
    RecordingSizes sizes;
    sizes.even_w = 200;
    sizes.even_h = 120;
    sizes.out_w = 100;
    sizes.out_h = 60;
    sizes.scale = 0.5f;
    auto capture = grey_frame(200, 120);
    std::vector<std::uint8_t> out(100 * 60 * 4, 0);
    const std::vector<ClickMarker> markers{{100, 50, 7}};
    // The marker's time equals the current time, so its age is 0 and the radius is 14 × 0.5 = 7.
    // Its position is given in capture pixels and halved by the output scale.
    overlay_frame(capture.data(), 200 * 4, sizes, out.data(), markers, 7, 0.5f);
    // Centre (50, 25), radius 7: the outline passes through (57, 25), (50, 18); the picture
    // is grey elsewhere.
    EXPECT_GT(at(out, 100, 56, 25)[2], 200);
    EXPECT_GT(at(out, 100, 50, 18)[2], 200);
    EXPECT_NEAR(at(out, 100, 50, 25)[2], 100 * 0.55 + 255 * 0.45, 1);
    // The output buffer started as zeros, so grey with full alpha here shows that the scaled
    // picture was written as well as the ring.
    EXPECT_EQ(at(out, 100, 90, 50)[2], 100);
    EXPECT_EQ(at(out, 100, 90, 50)[3], 255);
}

}  // namespace
}  // namespace zav
