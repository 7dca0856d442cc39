#include "capture/countdown.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(CountdownGeometry, DiscSizeAndCentre) {
    struct Case {
        Rect monitor;
        float scale;
        int d;
        Rect window;
    } cases[] = {
        {{0, 0, 1920, 1080}, 1.0f, 120, {900, 480, 1020, 600}},
        {{1920, -200, 4480, 1240}, 1.5f, 180, {3110, 430, 3290, 610}},
        {{-1921, -1081, 0, 0}, 1.25f, 150, {-1035, -615, -885, -465}},  // centre truncates toward zero
        {{0, 0, 100, 100}, std::numeric_limits<float>::quiet_NaN(), 0, {50, 50, 50, 50}},
    };
    for (const auto& c : cases) {
        const auto g = countdown_geometry({c.monitor, 1, c.scale, c.monitor});
        EXPECT_EQ(g.diameter, c.d);
        EXPECT_EQ(g.window, c.window);
    }
    // 55 % of the disc: about 99 pixels at scale 1.5.
    EXPECT_EQ(countdown_geometry({{0, 0, 1920, 1080}, 1, 1.5f, {}}).font_px, 99);
}

// A countdown driven by a fake clock: every sleep advances it, Esc goes down at a given time.
struct FakeRun {
    std::chrono::milliseconds clock{0};
    std::optional<std::chrono::milliseconds> esc_at;  // Esc is down from this time on
    bool esc_held_before = false;                     // down before the countdown started
    std::vector<int> shown;
    int esc_queries = 0;

    bool run() {
        CountdownHooks h;
        h.now = [this] { return clock; };
        h.esc_down = [this] {
            ++esc_queries;
            return esc_held_before || (esc_at && clock >= *esc_at);
        };
        h.show = [this](int n) { shown.push_back(n); };
        h.pump = [] {};
        h.sleep = [this](std::chrono::milliseconds ms) { clock += ms; };
        return run_countdown_loop(h);
    }
};

TEST(CountdownLoop, CountsThreeTwoOneThenRunsOut) {
    FakeRun r;
    EXPECT_TRUE(r.run());
    EXPECT_EQ(r.shown, (std::vector<int>{3, 2, 1}));
    EXPECT_GE(r.clock, std::chrono::milliseconds(3000));
    EXPECT_LT(r.clock, std::chrono::milliseconds(3000) + kCountdownTick * 2);
}

TEST(CountdownLoop, EscCancelsAtTheNextTick) {
    FakeRun r;
    r.esc_at = std::chrono::milliseconds(1400);
    EXPECT_FALSE(r.run());
    EXPECT_EQ(r.shown, (std::vector<int>{3, 2}));
    EXPECT_GE(r.clock, std::chrono::milliseconds(1400));
    EXPECT_LT(r.clock, std::chrono::milliseconds(1400) + kCountdownTick);
}

TEST(CountdownLoop, EscHeldFromBeforeCancelsAtTheFirstCheck) {
    // The first query only clears what happened before; a key still down is seen at once.
    FakeRun r;
    r.esc_held_before = true;
    EXPECT_FALSE(r.run());
    EXPECT_EQ(r.esc_queries, 2);
    EXPECT_EQ(r.clock, std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace zav
