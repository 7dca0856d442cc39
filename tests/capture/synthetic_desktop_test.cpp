#include "capture/synthetic_desktop.h"

#include <gtest/gtest.h>



namespace zav {
namespace {

TEST(TestPixel, Vectors) {
    struct Case {
        int x, y;
        std::uint32_t colour;
    } cases[] = {
        {0, 0, 0xFFC8EBEB},       // text: red 200, green 235, blue 235
        {1, 0, 0xFFC9EBEB},       // red 200 + (x + y) mod 50
        {2000, 100, 0xFF644950},  // background right of x = 1920
        {0, 12, 0xFF28405A},      // row offset 12: background
        {320, 0, 0xFF283C63},     // x mod 400 = 320: the gap between text blocks
        {9, 0, 0xFF283C5D},       // (x div 3) mod 5 = 3: the gap between column groups
        {4479, 1239, 0xFFDAEBEB}, // the last pixel of the second monitor
        // Negative y (the second monitor reaches y = -200): the remainder is made non-negative,
        // while the quotient still truncates toward zero. C++ `%` alone would give r = -1 for
        // y = -1, which is <= 11 and would wrongly draw text there.
        {2000, -1, 0xFF646350},
        {2000, -200, 0xFF645C50},  // r = 24: background
        {2000, -195, 0xFF645E50},  // r = 1 but (666 - 42) mod 5 = 4: background
        {2001, -190, 0xFFD3EBEB},  // r = 6, (667 - 42) mod 5 = 0: text, red 200 + 1811 mod 50
        {2100, -30, 0xFF645951},
        {2500, -17, 0xFF645E55},   // r = 11 (C++ `%` gives -17)
        {1919, -5, 0xFF285873},
        {-4, 0, 0xFF283C79},       // negative x: x mod 400 = 396, no text
        {-1, 0, 0xFF283C7A},
    };
    for (const auto& c : cases) EXPECT_EQ(test_pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
}

TEST(SyntheticDesktop, FixedMonitorsWindowsCursorAndGrab) {
    auto d = make_synthetic_desktop(nullptr);
    const auto mons = d->list_monitors();
    ASSERT_EQ(mons.size(), 2u);
    EXPECT_EQ(mons[0].rect, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(mons[1].rect, (Rect{1920, -200, 4480, 1240}));
    EXPECT_EQ(mons[1].handle, 2u);
    EXPECT_FLOAT_EQ(mons[1].scale, 1.5f);
    const auto wins = d->list_windows();
    ASSERT_EQ(wins.size(), 2u);
    EXPECT_EQ(wins[0].handle, 11u);
    EXPECT_EQ(d->cursor_position(), (Point{2000, 100}));

    auto img = d->grab({0, 0, 2, 1});
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ((*img)->pixels, (std::vector<std::uint8_t>{0xEB, 0xEB, 0xC8, 0xFF, 0xEB, 0xEB, 0xC9, 0xFF}));
    auto one = d->grab({5, 5, 6, 6});
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ((*one)->w, 1);
    EXPECT_EQ((*one)->x, 5);

    // A grab on the second monitor above y = 0 matches test_pixel byte for byte.
    auto neg = d->grab({2000, -210, 2010, -190});
    ASSERT_TRUE(neg.has_value());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) {
            const std::uint32_t c = test_pixel(2000 + x, -210 + y);
            const std::uint8_t* p = (*neg)->pixels.data() + (y * 10 + x) * 4;
            ASSERT_EQ(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24, c);
        }

    EXPECT_EQ(d->window_frame_rect(12), (Rect{600, 300, 2600, 1000}));
    EXPECT_FALSE(d->window_frame_rect(13).has_value());
    EXPECT_FALSE(d->window_frame_rect(5000).has_value());  // no fallback desktop
    EXPECT_EQ(d->show_border({0, 0, 10, 10}, 1.0f), nullptr);
}

TEST(SyntheticDesktop, CountdownWaitsAndIsNotCancelled) {
    auto d = make_synthetic_desktop(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(d->show_countdown(synthetic_monitors()[0]));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

}  // namespace
}  // namespace zav
