// The pinned shot's portable model: zoom steps, limits and snap, the geometry that keeps the
// point under the cursor, the close box and the process-wide counters.
#include <gtest/gtest.h>

#include "capture/pin_model.h"

namespace zav {
namespace {

const Rect kShot{100, 100, 400, 300};  // a 300 x 200 shot taken at (100, 100)

TEST(PinZoom, StepsLimitsAndSnap) {
    struct Case {
        const char* name;
        std::vector<int> wheel;
        float zoom;
    };
    const std::vector<Case> cases = {
        {"one step up", {1}, 1.1f},
        {"up then down snaps back", {1, -1}, 1.0f},
        {"down then up snaps back", {-1, 1}, 1.0f},
        {"two up two down", {1, 1, -1, -1}, 1.0f},
        {"zero delta zooms out", {0}, 0.90909094f},
        {"thirty down stop at the minimum", std::vector<int>(30, -1), 0.1f},
        {"thirty up stop at the maximum", std::vector<int>(30, 1), 5.0f},
    };
    for (const auto& c : cases) {
        float zoom = 1.0f;
        for (int d : c.wheel) zoom = next_pin_zoom(zoom, d);
        // An exact comparison on purpose: going up and down again must land on exactly 1.0, not on
        // a value that differs by a rounding error.
        EXPECT_EQ(zoom, c.zoom) << c.name;
    }
    // Back from the limits one step at a time.
    EXPECT_FLOAT_EQ(next_pin_zoom(0.1f, 1), 0.11f);
    EXPECT_FLOAT_EQ(next_pin_zoom(5.0f, -1), 5.0f * 0.90909094f);
}

TEST(PinGeometry, WheelKeepsThePointUnderTheCursor) {
    PinModel model(300, 200, 1.0f);
    const Point centre{250, 200};
    Rect up = model.wheel(kShot, 1, centre);
    // The cursor is halfway across the shot, so it must be halfway across the 330 x 220 result:
    // left is 250 - 165 = 85 and top is 200 - 110 = 90.
    EXPECT_EQ(up, (Rect{85, 90, 415, 310}));
    Rect back = model.wheel(up, -1, centre);
    EXPECT_EQ(back, kShot);
    EXPECT_EQ(model.zoom(), 1.0f);

    // At the top-left corner the corner stays where it is.
    PinModel corner(300, 200, 1.0f);
    EXPECT_EQ(corner.wheel(kShot, 1, Point{100, 100}), (Rect{100, 100, 430, 320}));
    // At the bottom-right pixel that pixel stays under the cursor.
    PinModel far(300, 200, 1.0f);
    Rect r = far.wheel(kShot, 1, Point{399, 299});
    EXPECT_EQ(r.width(), 330);
    EXPECT_EQ(r.height(), 220);
    // The cursor sits 299/300 of the way across, which is 328.9 of 330 pixels, cut to 328, so left
    // becomes 71.
    EXPECT_EQ(r.left, 399 - int(330 * (299.0f / 300.0f)));
}

TEST(PinGeometry, MinimumSideAndMaximumZoom) {
    PinModel model(300, 200, 1.0f);
    Rect r = kShot;
    // Anchoring each step at the current top-left corner keeps that corner fixed, so only the size
    // changes.
    for (int i = 0; i < 30; ++i) r = model.wheel(r, -1, Point{r.left, r.top});
    EXPECT_EQ(model.zoom(), 0.1f);
    EXPECT_EQ(r.width(), 30);
    EXPECT_EQ(r.height(), 24);  // 20 raised to the minimum side

    PinModel big(300, 200, 1.0f);
    r = kShot;
    for (int i = 0; i < 40; ++i) r = big.wheel(r, 1, Point{r.left, r.top});
    EXPECT_EQ(big.zoom(), 5.0f);
    EXPECT_EQ(r, (Rect{100, 100, 1600, 1100}));
}

TEST(PinGeometry, DegenerateWindowDoesNotDivideByZero) {
    PinModel model(10, 10, 1.0f);
    Rect r = model.wheel(Rect{50, 50, 50, 50}, 1, Point{50, 50});
    // 10 x 1.1 is 11, which the minimum side raises to 24. An empty rectangle gives no usable
    // cursor fraction, and the corner stays at (50, 50).
    EXPECT_EQ(r, (Rect{50, 50, 74, 74}));
}

TEST(PinGeometry, InitialRectangle) {
    EXPECT_EQ(initial_pin_rect(100, 100, 300, 200, false), kShot);
    EXPECT_EQ(initial_pin_rect(-1920, -200, 300, 200, false), (Rect{-1920, -200, -1620, 0}));
    // With the last argument true the given position is ignored and the origin is (-20000,
    // -20000); the size is kept, so right is -20000 + 300 = -19700.
    EXPECT_EQ(initial_pin_rect(100, 100, 300, 200, true), (Rect{-20000, -20000, -19700, -19800}));
}

TEST(PinCloseBox, HitOnlyWhileHovered) {
    PinModel model(300, 200, 1.0f);
    EXPECT_EQ(model.close_box_side(), 26);
    EXPECT_EQ(model.glyph_height(), 15);
    EXPECT_FALSE(model.in_close_box(kShot, Point{390, 110})) << "no box without hover";

    // update_hover() reports whether the hover state changed, not whether the pointer is inside.
    EXPECT_TRUE(model.update_hover(kShot, Point{390, 110}));
    EXPECT_FALSE(model.update_hover(kShot, Point{200, 200})) << "still inside: no change";
    struct Case {
        Point p;
        bool hit;
    };
    const Case cases[] = {
        {{374, 100}, true},  {{399, 125}, true},  {{373, 100}, false}, {{399, 126}, false},
        {{400, 100}, false}, {{390, 99}, false},  {{200, 200}, false},
    };
    // The box fills the window's top-right corner: with side 26, x runs from 400 - 26 = 374 to 399
    // and y from 100 to 125.
    for (const auto& c : cases)
        EXPECT_EQ(model.in_close_box(kShot, c.p), c.hit) << c.p.x << "," << c.p.y;

    EXPECT_TRUE(model.update_hover(kShot, Point{400, 150})) << "right edge is outside";
    EXPECT_FALSE(model.hover());
    EXPECT_FALSE(model.in_close_box(kShot, Point{390, 110}));
    EXPECT_TRUE(model.update_hover(kShot, Point{100, 299}));
    EXPECT_TRUE(model.update_hover(kShot, std::nullopt)) << "an unknown pointer is outside";
}

TEST(PinCloseBox, ScalesWithTheMonitor) {
    PinModel model(300, 200, 1.5f);
    EXPECT_EQ(model.close_box_side(), 39);
    // The glyph height is cut, not rounded: 15 x 1.5 = 22.5 gives 22.
    EXPECT_EQ(model.glyph_height(), 22);
    // Hover has to be set first, since without it in_close_box() is false at every point.
    model.update_hover(kShot, Point{200, 200});
    EXPECT_TRUE(model.in_close_box(kShot, Point{361, 138}));
    EXPECT_FALSE(model.in_close_box(kShot, Point{360, 100}));
    EXPECT_FALSE(model.in_close_box(kShot, Point{361, 139}));
}

TEST(PinCounters, CountOpenWindowsAndKeepTheLastHandle) {
    // The counters belong to the process, so counts are compared with this starting value. The
    // handle lists are compared whole and need every earlier pin to be closed.
    const auto base = open_pins();
    note_pin_shown(0x400001);
    note_pin_shown(0x600001);
    EXPECT_EQ(open_pins(), base + 2);
    EXPECT_EQ(last_pin(), 0x600001u);
    EXPECT_EQ(open_pin_handles(), (std::vector<std::uint64_t>{0x400001, 0x600001}));
    note_pin_closed(0x400001);
    EXPECT_EQ(open_pin_handles(), (std::vector<std::uint64_t>{0x600001}));
    note_pin_closed(0x600001);
    EXPECT_EQ(open_pins(), base);
    EXPECT_TRUE(open_pin_handles().empty());
    EXPECT_EQ(last_pin(), 0x600001u) << "closing keeps the last handle";
}

}  // namespace
}  // namespace zav
