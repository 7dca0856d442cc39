/*
 * Checks how pointer input becomes a pick result, first by calling the picker functions directly
 * on a state, then through the test slot, where one thread waits on a state while the test acts on
 * it from another. make_state() gives most tests their starting point: two monitors, two
 * overlapping windows and bounds over the whole virtual screen. A result stays at none until a
 * release, a cancel or running out of waits decides it. The slot is shared by the whole process,
 * so one picker has to end before the next test opens another.
 */
#include "capture/picker.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "capture/picker_slot.h"
#include "capture/synthetic_desktop.h"

namespace zav {
namespace {

using Kind = PickResult::Kind;

// A picker over the synthetic desktop's whole virtual screen, small pixels (the copy's content
// plays no part in the pointer rules).
std::unique_ptr<PickerState> make_state(bool window_mode, bool clamp = false) {
    std::vector<std::uint8_t> px(4 * 4 * 4, 255);
    auto copy = *make_image(0, -200, 4, 4, px);
    auto s = *prepare_picker(window_mode, copy, synthetic_monitors(), synthetic_windows(), clamp, "hint");
    // Replaces the bounds taken from the copy, which would be only 4 x 4 pixels here and would
    // clip away the drags below.
    s->bounds = {0, -200, 4480, 1240};  // the virtual screen, as the capture flow gives it
    s->pointer = {0, 0};
    return s;
}

TEST(PickerPrepare, DimsEveryByteAndStartsUndecided) {
    std::vector<std::uint8_t> px{255, 128, 1, 0, 10, 20, 30, 255};
    auto copy = *make_image(5, 6, 2, 1, px);
    auto s = prepare_picker(false, copy, {}, {}, false, "h");
    ASSERT_TRUE(s.has_value());
    // Each byte, alpha included, comes out at 55 percent rounded down: 255 gives 140, 10 gives 5
    // and 1 gives 0.
    EXPECT_EQ((*s)->dimmed, (std::vector<std::uint8_t>{140, 70, 0, 0, 5, 11, 16, 140}));
    // Right and bottom are exclusive: origin (5, 6) plus 2 x 1 pixels ends at (7, 7).
    EXPECT_EQ((*s)->bounds, (Rect{5, 6, 7, 7}));
    EXPECT_TRUE((*s)->result.none());
    EXPECT_FALSE(prepare_picker(false, nullptr, {}, {}, false, "h").has_value());
}

TEST(PickerRegion, DragsThatStayOpenSelectOrClamp) {
    struct Case {
        const char* name;
        bool clamp;
        // Both points belong to the selection, so right and bottom lie one past the larger
        // coordinate: x from 100 to 104 gives 100 to 105, five pixels, the smallest width
        // accepted.
        Point down, up;
        std::optional<Rect> picked;  // none: the picker stays open
    } cases[] = {
        {"4 wide is too small", false, {100, 100}, {103, 200}, std::nullopt},
        {"5 wide is enough", false, {100, 100}, {104, 200}, Rect{100, 100, 105, 201}},
        {"4 high is too small", false, {100, 100}, {300, 103}, std::nullopt},
        {"upwards and leftwards", false, {500, 400}, {300, 350}, Rect{300, 350, 501, 401}},
        {"a click is no drag", false, {10, 10}, {10, 10}, std::nullopt},
        {"crosses monitors unclamped", false, {1900, 500}, {2500, 700}, Rect{1900, 500, 2501, 701}},
        {"clamped to the start monitor", true, {1900, 500}, {2500, 700}, Rect{1900, 500, 1920, 701}},
        {"clamped on monitor 2", true, {2000, -100}, {1000, -300}, Rect{1920, -200, 2001, -99}},
        {"clipped to bounds", false, {4470, 1230}, {5000, 2000}, Rect{4470, 1230, 4480, 1240}},
        // Started outside every monitor: the limit is the first monitor, which this drag misses.
        {"clamped, start off all monitors", true, {100, 1100}, {300, 1200}, std::nullopt},
    };
    // With clamp set, the monitor under the press limits the drag. From (2000, -100) to (1000,
    // -300) the left edge stops at 1920 and the top at -200, while the pressed pixel gives right
    // 2001 and bottom -99.
    for (const auto& c : cases) {
        auto s = make_state(false, c.clamp);
        picker_down(*s, c.down);
        picker_move(*s, {(c.down.x + c.up.x) / 2, (c.down.y + c.up.y) / 2});
        picker_up(*s, c.up);
        if (!c.picked) {
            EXPECT_TRUE(s->result.none()) << c.name;
            EXPECT_FALSE(s->dragging) << c.name;
            // A new drag can start after a rejected one.
            picker_down(*s, {0, 0});
            // No move comes between press and release, so the release has to supply the end point
            // itself.
            picker_up(*s, {50, 50});
            EXPECT_EQ(s->result, PickResult::rectangle({0, 0, 51, 51})) << c.name;
        } else {
            EXPECT_EQ(s->result, PickResult::rectangle(*c.picked)) << c.name;
        }
    }
}

TEST(PickerRegion, SelectionFollowsThePointerOnlyWhileDragging) {
    auto s = make_state(false);
    EXPECT_FALSE(picker_selection(*s).has_value());
    picker_move(*s, {50, 50});
    EXPECT_FALSE(picker_selection(*s).has_value());
    picker_down(*s, {10, 10});
    // The pressed pixel alone is already a selection. The five-pixel minimum is applied on
    // release, so smaller rectangles still show during the drag.
    EXPECT_EQ(picker_selection(*s), (Rect{10, 10, 11, 11}));
    picker_move(*s, {12, 12});
    EXPECT_EQ(picker_selection(*s), (Rect{10, 10, 13, 13}));
    // Right-button cancel at any time.
    picker_cancel(*s);
    EXPECT_EQ(s->result.kind, Kind::Cancel);
}

TEST(PickerWindow, PicksByZOrderThenMonitor) {
    struct Case {
        const char* name;
        Point at;
        PickResult want;
    } cases[] = {
        {"both windows: the top one", {700, 400}, PickResult::picked_window(11, {100, 120, 900, 700})},
        {"only the second", {2000, 900}, PickResult::picked_window(12, {600, 300, 2600, 1000})},
        {"no window: the monitor", {50, 50}, PickResult::rectangle({0, 0, 1920, 1080})},
        {"no window on monitor 2", {3000, -100}, PickResult::rectangle({1920, -200, 4480, 1240})},
        {"off every monitor: the first", {100, 1150}, PickResult::rectangle({0, 0, 1920, 1080})},
    };
    // The point (100, 1150) is below the first monitor, which ends at y = 1080, and left of the
    // second, which starts at x = 1920, so the pick falls back to the first.
    for (const auto& c : cases) {
        auto s = make_state(true);
        // In window mode the press decides nothing and starts no drag; the release point makes the
        // pick.
        picker_down(*s, c.at);
        EXPECT_TRUE(s->result.none()) << c.name;
        EXPECT_FALSE(s->dragging) << c.name;
        picker_up(*s, c.at);
        EXPECT_EQ(s->result, c.want) << c.name;
    }
}

TEST(PickerWindow, WindowRectIsClippedToBoundsAndNoMonitorsCancel) {
    auto s = make_state(true);
    s->bounds = {0, 0, 1920, 1080};
    // The hit is tested on the window's full rectangle and clipped afterwards: (2000, 900) is
    // itself beyond these bounds, yet it finds window 12, whose right edge then drops from 2600 to
    // 1920.
    EXPECT_EQ(picker_hit_test(*s, {2000, 900}), PickResult::picked_window(12, {600, 300, 1920, 1000}));
    s->windows = {{{5000, 5000, 5100, 5100}, 40}};
    // A window wholly outside the bounds keeps its handle in the result, with an empty rectangle.
    EXPECT_EQ(picker_hit_test(*s, {5050, 5050}), PickResult::picked_window(40, {}));
    s->monitors.clear();
    s->windows.clear();
    EXPECT_EQ(picker_hit_test(*s, {10, 10}).kind, Kind::Cancel);
    EXPECT_FALSE(picker_selection(*s).has_value());
    // Hover highlights what a click would pick.
    auto h = make_state(true);
    picker_move(*h, {700, 400});
    EXPECT_EQ(picker_selection(*h), (Rect{100, 120, 900, 700}));
}

TEST(PickerScale, PointerMonitorElseFirst) {
    auto s = make_state(false);
    s->pointer = {2000, 100};
    EXPECT_FLOAT_EQ(picker_scale(*s), 1.5f);
    s->pointer = {100, 1200};
    EXPECT_FLOAT_EQ(picker_scale(*s), 1.0f);
    s->monitors.clear();
    EXPECT_FLOAT_EQ(picker_scale(*s), 1.0f);
}

// Runs pick_via_test_slot on a thread and waits until its state is in the slot.
class TestSlot : public ::testing::Test {
protected:
    void start(bool window_mode, int waits = 200) {
        m_thread = std::thread([this, window_mode, waits] {
            m_result = pick_via_test_slot(make_state(window_mode), waits, std::chrono::milliseconds(5));
        });
        // Acts are refused while the slot is empty, so the test must not go on before the thread
        // has parked its state. The poll gives up after about two seconds.
        for (int i = 0; i < 400 && !test_picker_open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(test_picker_open());
    }
    PickResult finish() {
        // The thread writes m_result without a lock; joining first is what makes the read valid.
        m_thread.join();
        return m_result;
    }
    void TearDown() override {
        // A failed ASSERT can leave a test before finish(), and destroying a thread that is still
        // joinable would terminate the process.
        if (m_thread.joinable()) m_thread.join();
    }
    std::thread m_thread;
    PickResult m_result;
};

TEST_F(TestSlot, ActsWithoutAPickerAreRefused) {
    EXPECT_FALSE(test_picker_open());
    EXPECT_EQ(test_picker_up({1, 1}).error(), "khong co man chon");
    EXPECT_EQ(test_picker_esc().error(), "khong co man chon");
}

TEST_F(TestSlot, SmallDragStaysOpenThenARealDragSelects) {
    start(false);
    ASSERT_TRUE(test_picker_down({10, 10}).has_value());
    ASSERT_TRUE(test_picker_move({12, 12}).has_value());
    ASSERT_TRUE(test_picker_up({12, 12}).has_value());
    // Gives the waiting thread several of its 5 ms intervals, so a pick wrongly made by the
    // three-pixel drag would have emptied the slot by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(test_picker_open());
    ASSERT_TRUE(test_picker_down({10, 10}).has_value());
    ASSERT_TRUE(test_picker_up({200, 150}).has_value());
    EXPECT_EQ(finish(), PickResult::rectangle({10, 10, 201, 151}));
    EXPECT_FALSE(test_picker_open());
    EXPECT_EQ(test_picker_down({1, 1}).error(), "khong co man chon");
}

TEST_F(TestSlot, WindowPickAndEsc) {
    start(true);
    ASSERT_TRUE(test_picker_up({700, 400}).has_value());
    EXPECT_EQ(finish(), PickResult::picked_window(11, {100, 120, 900, 700}));
    // Possible only because finish() has joined the first thread: assigning to a joinable
    // std::thread terminates the process.
    start(false);
    ASSERT_TRUE(test_picker_esc().has_value());
    EXPECT_EQ(finish().kind, Kind::Cancel);
}

TEST_F(TestSlot, NoActInTimeIsACancelAndEmptiesTheSlot) {
    start(false, 5);
    EXPECT_EQ(finish().kind, Kind::Cancel);
    EXPECT_FALSE(test_picker_open());
}

TEST(PickerHint, TranslatedPerKind) {
    EXPECT_NE(picker_hint_text("region"), "sh.pick_region");
    EXPECT_NE(picker_hint_text("region"), picker_hint_text("window"));
    EXPECT_EQ(picker_hint_text("nope"), "sh.pick_nope");  // a missing key shows as itself
}

TEST(PickerTestMode, SyntheticDesktopParksThePickerInTheSlot) {
    auto d = make_synthetic_desktop(nullptr);
    // The lambda borrows d, which is declared first and so outlives f. If an ASSERT returns early,
    // the destructor of f waits for the task to end.
    auto f = std::async(std::launch::async, [&] { return d->run_picker(make_state(false)); });
    for (int i = 0; i < 400 && !test_picker_open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(test_picker_down({10, 10}).has_value());
    ASSERT_TRUE(test_picker_up({200, 150}).has_value());
    EXPECT_EQ(f.get(), PickResult::rectangle({10, 10, 201, 151}));
}

}  // namespace
}  // namespace zav
