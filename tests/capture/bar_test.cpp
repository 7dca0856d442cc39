/*
 * Checks where the floating capture bar is placed and how its stored state drives the bar window.
 * The placement tests hand place_bar made-up monitors and compare exact pixel rectangles. The
 * state tests share one process-wide state slot: setting or marking it sends a "bar" event, hiding
 * empties it and sends null, and a fit shows the window only while a state is stored. The last
 * test reaches the same slot and fit through the command router, as the page does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/bar_commands.h"
#include "capture/bar_state.h"
#include "capture/bar_window.h"
#include "platform/desktop.h"
#include "shell/router.h"
#include "shell/window_events.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

// The work area equals the whole monitor, so the expected positions contain no panel offsets.
// Monitors used together need different handles, which is why the two-monitor list passes 1 and 2
// itself.
MonitorInfo monitor(Rect r, float scale = 1.0f, std::uint64_t handle = 1) {
    MonitorInfo m;
    m.rect = r;
    m.work = r;
    m.scale = scale;
    m.handle = handle;
    return m;
}

const std::vector<MonitorInfo> kOne = {monitor({0, 0, 1920, 1080})};

// One row of the placement table. w and h are the page's own sizes before scaling, while area,
// cursor and want are in screen pixels.
struct PlaceCase {
    const char* name;
    Rect area;
    std::vector<MonitorInfo> monitors;
    Point cursor;
    double w, h;
    bool recording;
    BarPlacement want;
};

TEST(PlaceBar, FollowsTheAreaWithMarginsAndFallbacks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<MonitorInfo> two = {monitor({0, 0, 1920, 1080}, 1.0f, 1), monitor({1920, 0, 3840, 1080}, 2.0f, 2)};
    // At scale 1 the gap to the area is 10 and the gap to the monitor's bottom is 64, and both
    // grow with the scale. Below the area: x = 900 - 400 = 500, y = 700 + 10 = 710. Full screen: y
    // = 1080 - 54 - 64 = 962. At 1.5, 400.2 becomes 600.3 and rounds up to 601, so x = 900 - 601 =
    // 299 and y = 700 + 15 = 715. Filming both monitors centres the bar on x = 1920, and the left
    // margin of the second monitor then pushes it to 1920 + 20 = 1940.
    const PlaceCase cases[] = {
        {"below, right edges aligned", {100, 100, 900, 700}, kOne, {}, 400, 54, false, {500, 710, 400, 54}},
        {"no room below: above", {100, 100, 900, 1050}, kOne, {}, 400, 54, false, {500, 36, 400, 54}},
        {"full screen: centred near the bottom", {0, 0, 1920, 1080}, kOne, {}, 400, 54, false, {760, 962, 400, 54}},
        {"left corner: left margin", {0, 0, 200, 100}, kOne, {}, 400, 54, false, {10, 110, 400, 54}},
        {"right edge: kept inside", {1800, 100, 2500, 200}, kOne, {}, 400, 54, false, {1510, 210, 400, 54}},
        {"scale 1.5 rounds sizes up and scales margins", {100, 100, 900, 700},
         {monitor({0, 0, 1920, 1080}, 1.5f)}, {}, 400.2, 54, false, {299, 715, 601, 81}},
        {"the page draws at the monitor's scale: 744 css px are 1116 at 1.5", {0, 0, 1920, 1080},
         {monitor({0, 0, 1920, 1080}, 1.5f)}, {}, 744, 54, false, {402, 903, 1116, 81}},
        {"largest overlap picks the second monitor and its scale", {1900, 100, 2900, 500}, two, {}, 100, 20, false,
         {2700, 520, 200, 40}},
        {"no capture yet: the cursor monitor stands in", {}, two, {2000, 50}, 100, 20, false, {2780, 912, 200, 40}},
        {"no capture, cursor off every monitor: the first", {}, two, {-5, -5}, 100, 20, false, {910, 996, 100, 20}},
        {"NaN size gives the smallest bar", {100, 100, 900, 700}, kOne, {}, nan, nan, false, {899, 710, 1, 1}},
        {"huge size is clamped to the monitor", {100, 100, 900, 700}, kOne, {}, 1e12, 1e12, false, {10, -64, 1920, 1080}},
        {"full-screen recording: the bar goes to the monitor it does not film", {0, 0, 1920, 1080}, two, {5, 5}, 100,
         20, true, {2780, 912, 200, 40}},
        {"full-screen shot: the bar stays over it", {0, 0, 1920, 1080}, two, {5, 5}, 100, 20, false,
         {910, 996, 100, 20}},
        {"recording with room below: beside the area as always", {100, 100, 900, 700}, two, {}, 100, 20, true,
         {800, 710, 100, 20}},
        {"recording of every monitor: nowhere else, inside it", {0, 0, 3840, 1080}, two, {}, 100, 20, true,
         {1940, 912, 200, 40}},
        {"recording on the only monitor: inside it", {0, 0, 1920, 1080}, kOne, {}, 400, 54, true, {760, 962, 400, 54}},
        {"the capture's monitor (below) is gone: onto the remaining one", {100, 1200, 900, 1800}, kOne, {}, 400, 54,
         true, {500, 1026, 400, 54}},
    };
    for (const auto& c : cases) {
        // The last argument is the test-mode switch. It stays false here because true would
        // replace each computed position with the fixed offscreen one.
        auto p = place_bar(c.area, c.monitors, c.cursor, c.w, c.h, c.recording, false);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(*p, c.want) << c.name << ": got " << p->x << "," << p->y << " " << p->w << "x" << p->h;
    }
}

TEST(PlaceBar, OffscreenInTestModeAndNothingWithoutMonitors) {
    auto p = place_bar({100, 100, 900, 700}, kOne, {}, 400, 54, false, true);
    ASSERT_TRUE(p);
    // Only the position is replaced in test mode; the size is still the requested 400 x 54.
    EXPECT_EQ(*p, (BarPlacement{-20000, -20000, 400, 54}));
    // Without a monitor there is nothing to place against, so the result is empty and callers have
    // to check it before use.
    EXPECT_FALSE(place_bar({100, 100, 900, 700}, {}, {}, 400, 54, false, false));
}

// The state slot belongs to the process and not to the fake framework, so a new fixture alone does
// not empty it. It is reset on both sides of a test to keep a leftover state from changing what a
// fit or mark does next.
class BarStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_bar_state_for_test();
        m_bar = m_fw.add_window("bar");
    }
    void TearDown() override { reset_bar_state_for_test(); }
    test::FakeFramework m_fw;
    std::shared_ptr<test::FakeWindow> m_bar;
};

TEST_F(BarStateTest, SetStoresSortedAndEmitsMarkUpdatesHideClears) {
    EXPECT_TRUE(bar_state_clone().is_null());
    set_bar_state(m_fw, Json{{"mode", "shot"}, {"w", 3}, {"h", 4}, {"copied", false}, {"saved", false}, {"keep", true}});
    const Json stored = bar_state_clone();
    // The keys come back in alphabetical order whatever order they were given in, so the text can
    // be compared exactly. The additional "keep" key passes through unchanged.
    EXPECT_EQ(stored.dump(), R"({"copied":false,"h":4,"keep":true,"mode":"shot","saved":false,"w":3})");
    auto events = m_fw.events_named("bar");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, stored);

    // A mark changes one flag of the stored state and sends an event again, which makes the count
    // 2.
    mark_bar_state(m_fw, "copied");
    EXPECT_EQ(bar_state_clone()["copied"], true);
    EXPECT_EQ(m_fw.events_named("bar").size(), 2u);

    // Hiding does three things that are checked separately: it empties the slot, sends null as the
    // third event and hides the window.
    hide_bar(m_fw);
    EXPECT_TRUE(bar_state_clone().is_null());
    events = m_fw.events_named("bar");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[2].payload.is_null());
    EXPECT_FALSE(m_bar->state().visible);

    // Nothing to mark once the slot is empty.
    mark_bar_state(m_fw, "saved");
    EXPECT_TRUE(bar_state_clone().is_null());
    EXPECT_EQ(m_fw.events_named("bar").size(), 3u);
}

TEST_F(BarStateTest, WhileQuittingStatesAreStoredButNotSentAndFitDoesNothing) {
    platform::RunEvent exit{platform::RunEvent::Kind::Exit, 0};
    // The exit event is what turns quitting() on, and the checks below depend on it, hence the
    // assertion before going on.
    on_run_event(m_fw, exit);
    ASSERT_TRUE(quitting());
    set_bar_state(m_fw, Json{{"mode", "saving"}});
    EXPECT_EQ(bar_state_clone(), (Json{{"mode", "saving"}}));
    EXPECT_TRUE(m_fw.events_named("bar").empty());
    // A state is stored at this point, so it is the quitting flag alone that keeps the bar hidden.
    bar_fit(m_fw, {100, 100, 900, 700}, 400, 54);
    EXPECT_FALSE(m_bar->state().visible);
    hide_bar(m_fw);  // the null still goes out
    EXPECT_EQ(m_fw.events_named("bar").size(), 1u);
    // The fixture resets only the bar slot. The quitting flag is process-wide too and has to be
    // cleared here, or later tests in this process would see their events withheld.
    reset_window_events_for_test();
}

TEST_F(BarStateTest, FitDoesNothingWithoutStateOrWindow) {
    // No state (also: a late fit after hide_bar) leaves the bar hidden.
    bar_fit(m_fw, {100, 100, 900, 700}, 400, 54);
    EXPECT_FALSE(m_bar->state().visible);
    set_bar_state(m_fw, Json{{"mode", "prep"}});
    hide_bar(m_fw);
    bar_fit(m_fw, {100, 100, 900, 700}, 400, 54);
    EXPECT_FALSE(m_bar->state().visible);
    // Counting the calls also rules out a bar that was shown briefly and hidden again, which the
    // visible flag alone would miss.
    EXPECT_EQ(m_bar->state().show_calls, 0);

    // This framework has no "bar" window, but the slot does hold a state, so the fit gets past the
    // state check and meets the missing window.
    test::FakeFramework no_bar;
    set_bar_state(no_bar, Json{{"mode", "prep"}});
    bar_fit(no_bar, {100, 100, 900, 700}, 400, 54);  // must not crash
}

TEST_F(BarStateTest, FitShowsTheBarWithoutFocusAboveAndExcluded) {
    // bar_fit takes no monitor list, so this test relies on the monitors of the desktop it runs
    // on.
    if (list_monitors().empty()) GTEST_SKIP() << "no monitors on this desktop";
    set_bar_state(m_fw, Json{{"mode", "prep"}});
    auto s = m_bar->state();
    s.scale = 1.0;
    m_bar->set_state(s);
    const auto mons = list_monitors();
    bar_fit(m_fw, mons.front().rect, 200, 40);
    s = m_bar->state();
    EXPECT_TRUE(s.visible);
    EXPECT_FALSE(s.focused);
    EXPECT_TRUE(s.always_on_top);
    EXPECT_TRUE(s.skip_taskbar);
    EXPECT_TRUE(s.capture_excluded);
    EXPECT_EQ(s.rect.width(), 200);
    EXPECT_EQ(s.rect.height(), 40);
}

TEST_F(BarStateTest, CommandsAnswerTheStateAndFitThroughTheRouter) {
    platform::set_framework(&m_fw);
    m_fw.set_invoke_handler(invoke_router);
    // The callback supplies the area that the bar_fit command places against; the page sends only
    // its width and height.
    register_bar_commands([] { return Rect{100, 100, 900, 700}; });

    auto empty = m_fw.invoke("bar_state", Json::object(), "bar");
    ASSERT_TRUE(empty->wait());
    // An empty slot is answered with JSON null as a normal reply, not as an error.
    EXPECT_TRUE(empty->json().is_null()) << empty->text();

    set_bar_state(m_fw, Json{{"mode", "error"}, {"error", "gone"}});
    auto state = m_fw.invoke("bar_state", Json::object(), "bar");
    ASSERT_TRUE(state->wait());
    EXPECT_EQ(state->text(), R"({"error":"gone","mode":"error"})");

    auto fit = m_fw.invoke("bar_fit", Json{{"w", 400.0}, {"h", 54.0}}, "bar");
    ASSERT_TRUE(fit->wait());
    EXPECT_FALSE(fit->is_error()) << fit->text();
    EXPECT_TRUE(fit->json().is_null());
    // The command succeeds even without monitors, but then there is no placement to show the bar
    // at, so visibility is checked only when one exists.
    if (!list_monitors().empty()) {
        EXPECT_TRUE(m_bar->state().visible);
    }
}

}  // namespace
}  // namespace zav
