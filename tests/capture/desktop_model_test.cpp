/*
 * Checks the desktop geometry that capturing relies on: choosing a monitor, bringing lost windows
 * back, filtering pickable windows, and sizing and cropping images. Nearly all of it runs on
 * made-up monitors, windows and pixels, so the results do not depend on the machine. Rectangles
 * exclude their right and bottom edges throughout, and empty or inverted ones count as having no
 * area. The grab test uses only rectangles that are refused.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include "base/captured_image.h"
#include "capture/synthetic_desktop.h"

namespace zav {
namespace {

TEST(MonitorForRect, LargestOverlapAndTies) {
    const auto mons = synthetic_monitors();
    // The choice goes by overlap area, and a later monitor replaces an earlier one on a tie.
    // {1900, 0, 1940, 100} covers 20 x 100 on each side and gives 2, while {1800, 0, 1940, 100}
    // covers 120 x 100 against 20 x 100 and gives 1. With no overlap anywhere all areas tie at
    // zero, so the last monitor is returned.
    struct Case {
        Rect rect;
        std::optional<std::uint64_t> handle;
    } cases[] = {
        {{100, 100, 200, 200}, 1},
        {{2000, 0, 2100, 50}, 2},
        {{1900, 0, 1940, 100}, 2},    // equal overlaps: the later monitor wins
        {{1800, 0, 1940, 100}, 1},    // more on the first
        {{0, 0, 0, 0}, 2},            // empty: no overlap anywhere, the last monitor
        {{-500, -500, -400, -400}, 2},
        {{50, 50, 10, 10}, 2},        // inverted counts as empty
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 2},  // covers both, the larger wins
    };
    for (const auto& c : cases) {
        auto m = monitor_for_rect(mons, c.rect);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->handle, *c.handle) << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    }
    // Only an empty monitor list gives no result; a rectangle that misses them all still gets a
    // monitor.
    EXPECT_FALSE(monitor_for_rect({}, {0, 0, 10, 10}).has_value());
}

TEST(MonitorForRect, ScaleAndPointLookups) {
    const auto mons = synthetic_monitors();
    EXPECT_FLOAT_EQ(monitor_scale_in(mons, 2), 1.5f);
    // An unknown handle gives scale 1.0 rather than an error.
    EXPECT_FLOAT_EQ(monitor_scale_in(mons, 77), 1.0f);
    EXPECT_EQ(monitor_at_point(mons, {2000, 100})->handle, 2u);
    EXPECT_EQ(monitor_at_point(mons, {1919, 1079})->handle, 1u);
    EXPECT_FALSE(monitor_at_point(mons, {1920, 1240}).has_value());  // bottom is exclusive
    // Unlike the rectangle lookup, a point outside the monitors gets no substitute.
    EXPECT_FALSE(monitor_at_point(mons, {100, 1100}).has_value());
}

TEST(RescuedPosition, WindowsMostlyOffTheMonitorsComeOntoTheNearestAtTheirSize) {
    // A 1920 x 1080 monitor with a panel along its top, and one of 1280 x 1024 to its right.
    const Rect left{0, 0, 1920, 1080}, right{1920, 0, 3200, 1024};
    // The left monitor's work area starts at y = 30, below its panel. Rescued windows are placed
    // in the work area, not the full monitor, which is why some expected positions have y = 30.
    const std::vector<MonitorInfo> both{{left, 1, 1.0f, {0, 30, 1920, 1080}, true}, {right, 2, 1.0f, right, false}};
    const std::vector<MonitorInfo> only_left{both[0]};
    // A window moves only when less than half of its area is on the monitors. {1520, 100, 2320,
    // 700} has 400 of its 800 columns on the left one and stays; {1800, 60, 2600, 700} has 120 of
    // 800 and moves to x = 1920 - 800 = 1120, keeping y = 60. No value means leave the window
    // where it is, which is also the answer for an empty window or an empty monitor list.
    struct Case {
        const char* what;
        std::vector<MonitorInfo> monitors;
        Rect window;
        std::optional<Point> to;
    } cases[] = {
        {"on a monitor: stays", both, {100, 100, 900, 700}, std::nullopt},
        {"across both monitors: stays", both, {1500, 100, 2500, 700}, std::nullopt},
        {"half on the monitors: stays", only_left, {1520, 100, 2320, 700}, std::nullopt},
        {"mostly on the removed monitor: to the left one's right edge", only_left, {1800, 60, 2600, 700},
         Point{1120, 60}},
        {"all on the removed monitor", only_left, {2000, 100, 3382, 964}, Point{538, 100}},
        {"above the work area's top: down to it", only_left, {2000, 0, 2400, 300}, Point{1520, 30}},
        {"below every monitor: up onto the nearest", both, {2500, 1500, 2900, 1800}, Point{2500, 724}},
        {"wider than the work area: at its left edge", only_left, {2100, 200, 4100, 500}, Point{0, 200}},
        {"right of everything: onto the nearest, the later one", both, {3300, 100, 3700, 400}, Point{2800, 100}},
        {"empty window", only_left, {5000, 0, 5000, 10}, std::nullopt},
        {"no monitors", {}, {5000, 0, 5100, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto to = rescued_position(c.window, c.monitors);
        EXPECT_EQ(to, c.to) << c.what;
    }
    // Mirrored monitors over one another count once: less than half on them moves.
    EXPECT_EQ(rescued_position({1620, 0, 2320, 100}, {both[0], both[0]}), (Point{1220, 30}));
}

TEST(WindowFilter, Rules) {
    // Builds a candidate that passes on everything but its size, so in the rows that set one flag
    // on a 400 x 300 window that flag alone decides.
    auto make = [](Rect frame) {
        WindowCandidate c;
        c.handle = 5;
        c.frame = frame;
        return c;
    };
    // A window has to be wider than 40 and higher than 24, so 41 x 25 is the smallest that passes.
    // A negative origin is no obstacle, since monitors can lie left of or above zero.
    struct Case {
        const char* name;
        WindowCandidate c;
        bool pickable;
    } cases[] = {
        {"40 wide", make({0, 0, 40, 100}), false},
        {"41 x 25", make({10, 10, 51, 35}), true},
        {"24 high", make({0, 0, 100, 24}), false},
        {"no frame", [] { WindowCandidate c; c.frame.reset(); return c; }(), false},
        {"hidden", [&] { auto c = make({0, 0, 400, 300}); c.visible = false; return c; }(), false},
        {"minimised", [&] { auto c = make({0, 0, 400, 300}); c.minimized = true; return c; }(), false},
        {"other desktop", [&] { auto c = make({0, 0, 400, 300}); c.other_desktop = true; return c; }(), false},
        {"desktop type", [&] { auto c = make({0, 0, 4000, 3000}); c.desktop_type = true; return c; }(), false},
        {"click-through", [&] { auto c = make({0, 0, 400, 300}); c.click_through = true; return c; }(), false},
        {"negative origin", make({-300, -200, -100, -100}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(window_is_pickable(c.c), c.pickable) << c.name;

    // Order is kept; only the pickable ones remain.
    std::vector<WindowCandidate> list{make({0, 0, 500, 500}), make({0, 0, 10, 10}), make({5, 5, 300, 300})};
    // make gives each candidate handle 5, so distinct handles are needed to tell which ones
    // remain.
    list[0].handle = 1, list[1].handle = 2, list[2].handle = 3;
    const auto out = filter_windows(list);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].handle, 1u);
    EXPECT_EQ(out[1].handle, 3u);
    EXPECT_EQ(out[1].rect, (Rect{5, 5, 300, 300}));
}

TEST(WorkArea, IntersectsOrFallsBackToMonitor) {
    const Rect mon{1920, 0, 3840, 1080};
    EXPECT_EQ(monitor_work_area(mon, std::nullopt), mon);
    // The given work area may span several monitors; only its part on this one is kept, here with
    // the top 32 rows removed.
    EXPECT_EQ(monitor_work_area(mon, Rect{0, 32, 3840, 1080}), (Rect{1920, 32, 3840, 1080}));
    EXPECT_EQ(monitor_work_area(mon, Rect{0, 0, 1920, 1080}), mon);  // no overlap: the whole monitor
}

TEST(CapturedImage, SizesAreCheckedIn64Bits) {
    EXPECT_EQ(image_byte_size(0, 10).error(), "vung rong");
    EXPECT_EQ(image_byte_size(10, -1).error(), "vung rong");
    // Four bytes per pixel.
    EXPECT_EQ(*image_byte_size(1920, 1080), 1920u * 1080u * 4u);
    // Each side fits 32 bits but the product would overflow them.
    EXPECT_EQ(image_byte_size(65536, 65536).error(), "anh qua lon");
    // A side beyond the 32-bit range is refused by itself, even where the other side is 1.
    EXPECT_EQ(image_byte_size(std::int64_t(INT32_MAX) * 2, 1).error(), "anh qua lon");
    // A 2 x 2 image needs exactly 16 bytes, so 15 are rejected.
    EXPECT_EQ(make_image(0, 0, 2, 2, std::vector<std::uint8_t>(15)).error(), "du lieu anh sai");
}

TEST(CapturedImage, CropTakesTheOverlapOnly) {
    // A 4 x 3 image at (10, 20) whose bytes are their own index.
    std::vector<std::uint8_t> px(4 * 3 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i);
    auto img = *make_image(10, 20, 4, 3, px);

    auto c = crop_image(*img, {11, 21, 13, 23});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ((*c)->rect(), (Rect{11, 21, 13, 23}));
    // The crop starts at column 1, row 1 of the image, at byte (1 * 4 + 1) * 4 = 20. The next row
    // starts 16 bytes later, at 36.
    const std::vector<std::uint8_t> want{20, 21, 22, 23, 24, 25, 26, 27, 36, 37, 38, 39, 40, 41, 42, 43};
    EXPECT_EQ((*c)->pixels, want);

    auto clipped = crop_image(*img, {0, 0, 11, 100});  // reaches beyond: only the first column
    ASSERT_TRUE(clipped.has_value());
    EXPECT_EQ((*clipped)->rect(), (Rect{10, 20, 11, 23}));
    // One column of three rows at four bytes each.
    EXPECT_EQ((*clipped)->pixels.size(), 12u);

    EXPECT_EQ(crop_image(*img, {100, 100, 200, 200}).error(), "vung rong");
    // A rectangle spanning the whole integer range must not overflow while being clipped, and
    // returns the full image.
    EXPECT_EQ(crop_image(*img, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}).value()->pixels, px);
}

TEST(GrabScreenRect, EmptyRectangleIsRefusedBeforeTheDesktop) {
    EXPECT_EQ(grab_screen_rect({10, 10, 10, 50}).error(), "vung rong");
    EXPECT_EQ(grab_screen_rect({10, 10, 5, 50}).error(), "vung rong");
    // The width is 4294967295, which does not fit a signed 32-bit integer. It has to be computed
    // in 64 bits to be refused as too large, since a wrapped value would look negative and give
    // the empty-rectangle error.
    EXPECT_EQ(grab_screen_rect({INT32_MIN, 0, INT32_MAX, 1 << 20}).error(), "anh qua lon");
}

}  // namespace
}  // namespace zav
