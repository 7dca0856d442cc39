#include "shell/placement.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(MainWindowSize, FollowsTheWorkAreaWithinTheCaps) {
    struct Case {
        int work_w, work_h;
        double scale;
        int width, height;          // logical
        int min_width, min_height;  // logical
        std::uint32_t phys_w, phys_h;
    };
    // Configuration 1080 × 760, minimum 820 × 560.
    const Case cases[] = {
        {1920, 1040, 1.0, 1382, 832, 820, 560, 1382, 832},
        {1366, 728, 1.0, 1080, 684, 820, 560, 1080, 684},
        {2560, 1400, 1.25, 1474, 896, 820, 560, 1842, 1120},
        {3840, 2100, 1.5, 1680, 1040, 820, 560, 2520, 1560},
        // A small monitor: 94 % of the width is below the base width; the minimum still fits.
        {1024, 728, 1.0, 962, 684, 820, 560, 962, 684},
        // A tiny one: the minimum is lowered to the chosen size.
        {800, 600, 1.0, 752, 564, 752, 560, 752, 564},
        {640, 480, 1.0, 601, 451, 601, 451, 601, 451},
        // Very large work areas stop at 1680 × 1040 logical.
        {7680, 4320, 1.0, 1680, 1040, 820, 560, 1680, 1040},
        {7680, 4320, 2.0, 1680, 1040, 820, 560, 3360, 2080},
    };
    for (const auto& c : cases) {
        const MainSize s = main_window_size(c.work_w, c.work_h, c.scale, 1080, 760, 820, 560);
        const std::string where = std::to_string(c.work_w) + "x" + std::to_string(c.work_h) + "@" + std::to_string(c.scale);
        EXPECT_EQ(s.width, c.width) << where;
        EXPECT_EQ(s.height, c.height) << where;
        EXPECT_EQ(s.min_width, c.min_width) << where;
        EXPECT_EQ(s.min_height, c.min_height) << where;
        EXPECT_EQ(s.physical_width, c.phys_w) << where;
        EXPECT_EQ(s.physical_height, c.phys_h) << where;
    }
}

TEST(MainWindowSize, AnEmptyOrBrokenInputGivesNoNegativeSize) {
    const MainSize empty = main_window_size(0, 0, 1.0, 1080, 760, 820, 560);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.physical_width, 0u);
    EXPECT_EQ(empty.min_width, 0);
    const MainSize bad_scale = main_window_size(1920, 1040, 0.0, 1080, 760, 820, 560);
    EXPECT_EQ(bad_scale.width, 1382) << "a scale that is not positive counts as 1";
}

TEST(CentredPosition, CentresWithTheTopEdgeKeptInside) {
    struct Case {
        Rect work;
        int outer_w, outer_h;
        Point at;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 1382, 832, {269, 104}},
        {{1920, 0, 3840, 1040}, 1382, 832, {2189, 104}},
        {{0, 40, 1366, 768}, 1080, 684, {143, 62}},
        // Wider and taller than the work area: the left edge goes left, the top edge stays.
        {{0, 0, 800, 600}, 900, 700, {-50, 0}},
        {{100, 50, 900, 650}, 900, 700, {50, 50}},
        // Odd remainders truncate toward zero, also when negative.
        {{0, 0, 1001, 1001}, 1000, 1000, {0, 0}},
        {{0, 0, 1000, 1000}, 1003, 1000, {-1, 0}},
    };
    for (const auto& c : cases) {
        const Point p = centred_position(c.work, c.outer_w, c.outer_h);
        EXPECT_EQ(p, c.at) << c.work.left << "," << c.work.top << " " << c.outer_w << "x" << c.outer_h;
    }
}

TEST(MonitorForPlacement, PointerMonitorThenPrimaryThenNone) {
    const PlacementMonitor left{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true};
    const PlacementMonitor right{{1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 1.25, false};
    const PlacementDesktop both{Point{2000, 100}, {left, right}};
    EXPECT_EQ(monitor_for_placement(both)->rect, right.rect);
    EXPECT_EQ(monitor_for_placement({Point{1919, 1079}, {left, right}})->rect, left.rect);
    // Right and bottom edges are outside: the primary stands in.
    EXPECT_EQ(monitor_for_placement({Point{4480, 0}, {left, right}})->rect, left.rect);
    EXPECT_EQ(monitor_for_placement({std::nullopt, {right, left}})->rect, left.rect);
    EXPECT_FALSE(monitor_for_placement({Point{-5, -5}, {right}}));
    EXPECT_FALSE(monitor_for_placement({Point{0, 0}, {}}));
}

}  // namespace
}  // namespace zav
