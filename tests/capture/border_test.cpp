/*
 * Checks the arithmetic of the border drawn around a recording: its thickness, its outer rectangle
 * and the bars that fill the space between. The thickness feeds both rectangle functions, and the
 * bars are relative to the outer rectangle's corner.
 */
#include "capture/border.h"

#include <gtest/gtest.h>

#include <limits>

namespace zav {
namespace {

TEST(Border, ThicknessByScale) {
    struct Case {
        float scale;
        int t;
    } cases[] = {{0.5f, 2}, {1.0f, 3}, {1.5f, 4}, {2.0f, 6}, {1.25f, 3}, {0.0f, 2},
                 {std::numeric_limits<float>::quiet_NaN(), 2}, {1e30f, INT32_MAX}};
    // The expected values are 3 times the scale, cut to a whole number and at least 2: 1.25 gives
    // 3.75 and so 3. NaN falls to the minimum and a huge scale stops at INT32_MAX.
    for (const auto& c : cases) EXPECT_EQ(border_thickness(c.scale), c.t) << c.scale;
}

TEST(Border, FrameLiesOutsideTheRecordedRectangle) {
    const Rect rec{100, 100, 500, 400};
    const int t = border_thickness(1.0f);
    const Rect outer = border_outer_rect(rec, t);
    EXPECT_EQ(outer, (Rect{97, 97, 503, 403}));
    const auto bars = border_frame_rects(int(outer.width()), int(outer.height()), t);
    std::int64_t area = 0;
    for (const Rect& b : bars) {
        area += b.area();
        // In screen pixels no bar touches the recorded rectangle.
        EXPECT_TRUE(intersect(offset_rect(b, outer.left, outer.top), rec).empty());
    }
    // Here 406 x 306 - 400 x 300 = 4236. Bars sharing a 3 x 3 corner would count 9 pixels twice.
    EXPECT_EQ(area, outer.area() - rec.area());  // together they are exactly the frame
    // Edges near the integer limits stop there instead of wrapping.
    EXPECT_EQ(border_outer_rect({INT32_MIN + 1, 0, INT32_MAX - 1, 10}, 3), (Rect{INT32_MIN, -3, INT32_MAX, 13}));
}

}  // namespace
}  // namespace zav
