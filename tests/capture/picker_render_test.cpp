// The picker's layout and painting, without a display: what is drawn where, and that repainting
// only the damaged areas after each pointer event gives the same pixels as a full repaint.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "capture/picker.h"
#include "platform/picker_layout.h"
#include "platform/x11/overlay_paint.h"

namespace zav {
namespace {

// Fixed metrics keep the layout cases exact: half the font height per byte, font height + 4.
TextSize fixed_measure(std::string_view text, int font_px) {
    return {int(text.size()) * font_px / 2, font_px + 4};
}

PickerState state_over(Rect bounds, std::vector<MonitorInfo> monitors) {
    PickerState s;
    s.bounds = bounds;
    s.monitors = std::move(monitors);
    s.hint = "Keo de chon vung";
    return s;
}

TEST(PickerLayout, SizeLabelSitsUnderTheSelectionOrInsideNearTheBottom) {
    const Rect screen{0, 0, 1920, 1080};
    PickerState s = state_over(screen, {{screen, 1, 1.0f, screen}});
    picker_down(s, {100, 100});
    picker_move(s, {899, 679});
    auto l = picker_layout(s, fixed_measure);
    ASSERT_TRUE(l.selection && l.size);
    EXPECT_EQ(*l.selection, (Rect{100, 100, 900, 680}));
    EXPECT_EQ(l.size->text, "800 \u00D7 580");
    EXPECT_EQ(l.size->box.left, 100);
    EXPECT_EQ(l.size->box.top, 686);  // 6 px under the lower edge
    EXPECT_EQ(l.size->font_px, 13);
    const int tw = fixed_measure(l.size->text, 13).width;
    EXPECT_EQ(l.size->box.width(), 20 + tw);
    EXPECT_EQ(l.size->box.height(), 17 + 10);
    ASSERT_EQ(l.border.size(), 4u);
    EXPECT_EQ(l.border[0], (Rect{98, 98, 902, 100}));  // 2 px outside the selection
    EXPECT_EQ(l.border[3], (Rect{900, 100, 902, 680}));
    EXPECT_TRUE(l.hints.empty());  // no hints while dragging

    picker_move(s, {899, 1079});  // touches the bottom: 34 px above the lower edge, inside
    l = picker_layout(s, fixed_measure);
    EXPECT_EQ(l.size->box.top, 1080 - 34);

    picker_down(s, {1900, 10});  // at the right edge the label is pushed back inside
    picker_move(s, {1919, 40});
    l = picker_layout(s, fixed_measure);
    EXPECT_EQ(l.size->box.right, 1920);
}

TEST(PickerLayout, ScaleOfThePointerMonitorAndHintsPerMonitor) {
    const Rect a{0, 0, 1000, 800}, b{1000, -100, 3000, 1100};
    PickerState s = state_over({0, -100, 3000, 1100}, {{a, 1, 1.0f, a}, {b, 2, 2.0f, b}});
    s.pointer = {1500, 500};
    auto l = picker_layout(s, fixed_measure);
    ASSERT_EQ(l.hints.size(), 2u);
    // Monitor a in window coordinates is (0, 100, 1000, 900): centred, 24 px below its top.
    const int w1 = 20 + fixed_measure(s.hint, 13).width;
    EXPECT_EQ(l.hints[0].box, (Rect{500 - w1 / 2, 124, 500 - w1 / 2 + w1, 124 + 17 + 10}));
    const int w2 = 40 + fixed_measure(s.hint, 26).width;
    EXPECT_EQ(l.hints[1].box.top, 48);
    EXPECT_EQ(l.hints[1].box.left, 2000 - w2 / 2);
    EXPECT_EQ(l.hints[1].font_px, 26);

    picker_down(s, {1500, 500});
    picker_move(s, {1600, 600});
    l = picker_layout(s, fixed_measure);
    EXPECT_EQ(l.border[0], (Rect{1496, 596, 1605, 600}));  // t = 4 at scale 2
    EXPECT_EQ(l.size->box.top, 701 + 12);
    EXPECT_EQ(l.size->font_px, 26);
}

TEST(PickerLayout, LabelWiderThanItsLimitKeepsTheLeftBound) {
    const auto l = layout_label("a very long label", {50, 50}, 1.0f, true, {40, 40, 60, 60}, fixed_measure);
    EXPECT_EQ(l.box.left, 40);
    EXPECT_EQ(l.box.top, 40);
}

TEST(PickerDamage, WholeWindowWhenADragStartsOrEnds) {
    PickerLayout a, b;
    EXPECT_EQ(picker_damage(a, b, true, {0, 0, 10, 10}), (std::vector<Rect>{{0, 0, 10, 10}}));
    EXPECT_TRUE(picker_damage(a, b, false, {0, 0, 10, 10}).empty());
}

// A copy whose pixels differ everywhere, so that a missed repaint shows.
ImagePtr patterned_copy(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
            p[0] = std::uint8_t(x * 7 + y), p[1] = std::uint8_t(y * 5), p[2] = std::uint8_t(x ^ y), p[3] = 255;
        }
    return *make_image(0, 0, w, h, std::move(px));
}

void check_incremental_equals_full(bool window_mode, unsigned seed) {
    const int W = 420, H = 300;
    const Rect a{0, 0, 200, H}, b{200, 0, W, H};
    auto s = *prepare_picker(window_mode, patterned_copy(W, H), {{a, 1, 1.0f, a}, {b, 2, 2.0f, b}},
                             {{{30, 40, 180, 160}, 7}, {{150, 100, 400, 280}, 8}}, false, "Keo de chon vung");
    s->pointer = {10, 10};
    using zav::platform::x11::measure_label_text;
    using zav::platform::x11::paint_picker;
    std::vector<std::uint8_t> incremental(std::size_t(W) * H * 4), full(incremental.size());
    PickerLayout layout = picker_layout(*s, measure_label_text);
    paint_picker(*s, layout, {0, 0, W, H}, incremental.data());

    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> xs(-20, W + 20), ys(-20, H + 20), op(0, 9);
    for (int step = 0; step < 120; ++step) {
        const Point p{xs(rng), ys(rng)};
        const bool was_dragging = s->dragging;
        const int o = op(rng);
        if (o == 0) picker_down(*s, p);
        else if (o == 1) picker_up(*s, p);
        else picker_move(*s, p);
        s->result = {};  // keep picking: a finished pick would end the run here
        PickerLayout after = picker_layout(*s, measure_label_text);
        for (const Rect& r : picker_damage(layout, after, was_dragging != s->dragging, {0, 0, W, H}))
            paint_picker(*s, after, r, incremental.data());
        layout = std::move(after);

        paint_picker(*s, layout, {0, 0, W, H}, full.data());
        ASSERT_EQ(incremental, full) << "seed " << seed << " step " << step << " op " << o << " at " << p.x << "," << p.y;
    }
}

TEST(PickerRender, IncrementalRepaintEqualsFullRepaint) {
    for (unsigned seed : {1u, 2u, 3u}) check_incremental_equals_full(false, seed);
    for (unsigned seed : {4u, 5u}) check_incremental_equals_full(true, seed);
}

TEST(PickerRender, SelectionIsUndimmedAndBorderIsAccent) {
    const int W = 100, H = 80;
    auto s = *prepare_picker(false, patterned_copy(W, H), {}, {}, false, "");
    picker_down(*s, {20, 20});
    picker_move(*s, {39, 29});
    std::vector<std::uint8_t> back(std::size_t(W) * H * 4);
    platform::x11::paint_picker(*s, picker_layout(*s, platform::x11::measure_label_text), {0, 0, W, H}, back.data());
    auto px = [&](const std::vector<std::uint8_t>& v, int x, int y) { return &v[(std::size_t(y) * W + x) * 4]; };
    EXPECT_EQ(std::memcmp(px(back, 25, 25), px(s->frozen->pixels, 25, 25), 3), 0);  // inside: full brightness
    EXPECT_EQ(std::memcmp(px(back, 5, 5), px(s->dimmed, 5, 5), 3), 0);              // outside: dimmed
    const std::uint8_t red[3] = {68, 68, 239};
    EXPECT_EQ(std::memcmp(px(back, 19, 25), red, 3), 0);  // left bar, 2 px wide
    EXPECT_EQ(std::memcmp(px(back, 18, 18), red, 3), 0);  // corner
    EXPECT_NE(std::memcmp(px(back, 17, 25), red, 3), 0);
}

}  // namespace
}  // namespace zav
