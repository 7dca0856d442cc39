// The test command: its refusal outside test mode, and each act on the synthetic screen, the
// picker slot, the bar and main windows, the pin counters and a running recording. This binary
// runs outside test mode, so the acts are driven through test_act, which skips only the check.
#include "app/test_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/test_mode.h"
#include "capture/flow.h"
#include "capture/picker.h"
#include "capture/picker_slot.h"
#include "capture/pin_model.h"
#include "capture/synthetic_desktop.h"
#include "record/recording_control.h"
#include "shell/router.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

using namespace std::chrono_literals;

class TestCommand : public ::testing::Test {
protected:
    void SetUp() override { platform::set_framework(&m_fw); }
    void TearDown() override {
        (void)test_picker_esc();
        if (m_picker.valid()) m_picker.wait();
        clear_current_recording();
    }
    Result<Json> act(std::string_view name, int x = 0, int y = 0, std::string_view id = "") {
        return test_act(m_fw, name, x, y, id);
    }
    // Parks a region picker over a 300 x 200 copy at (0, 0) in the test slot, as a running
    // capture flow does in test mode.
    void open_picker() {
        std::vector<std::uint8_t> px(300 * 200 * 4, 90);
        auto copy = make_image(0, 0, 300, 200, std::move(px));
        ASSERT_TRUE(copy);
        auto state = prepare_picker(false, *copy, synthetic_monitors(), {}, false, "hint");
        ASSERT_TRUE(state);
        m_picker = std::async(std::launch::async, [s = std::move(*state)]() mutable {
            return pick_via_test_slot(std::move(s), 400, 10ms);
        });
        for (int i = 0; i < 200 && !test_picker_open(); ++i) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(test_picker_open());
    }

    test::FakeFramework m_fw;
    std::future<PickResult> m_picker;
};

TEST_F(TestCommand, OutsideTestModeEveryCallIsRefused) {
    if (test_mode()) GTEST_SKIP() << "this binary runs in test mode";
    m_fw.set_invoke_handler(invoke_router);
    register_test_command();
    for (const char* name : {"px", "log", "pins", "nothing"}) {
        auto answer = m_fw.invoke("test_do", Json{{"act", name}});
        ASSERT_TRUE(answer->wait());
        EXPECT_TRUE(answer->is_error()) << name;
        EXPECT_EQ(answer->text(), "chi dung khi kiem thu") << name;
    }
    EXPECT_EQ(test_do(m_fw, "px", 0, 0, "").error(), "chi dung khi kiem thu");
}

TEST_F(TestCommand, PxAnswersTheSyntheticPixelInImageByteOrder) {
    for (Point p : {Point{0, 0}, Point{2000, -100}, Point{-5, 7}}) {
        const std::uint32_t v = test_pixel(p.x, p.y);
        auto answer = act("px", p.x, p.y);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, (Json::array({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24}))) << p.x << "," << p.y;
    }
}

TEST_F(TestCommand, UnknownActsAreRefusedAndLogIsAnArray) {
    for (const char* name : {"", "PX", "pick", "px "}) EXPECT_EQ(act(name).error(), "act") << name;
    auto log = act("log");
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->is_array());
    EXPECT_EQ(*act("log"), Json::array());
}

TEST_F(TestCommand, PickerActsNeedAnOpenPicker) {
    EXPECT_EQ(*act("picking"), false);
    for (const char* name : {"down", "move", "up", "esc"}) EXPECT_EQ(act(name, 5, 5).error(), "khong co man chon") << name;
}

TEST_F(TestCommand, PickerActsPlayTheUser) {
    open_picker();
    EXPECT_EQ(*act("picking"), true);
    // Under five pixels: the picker stays open.
    ASSERT_TRUE(act("down", 10, 10));
    ASSERT_TRUE(act("move", 12, 12));
    ASSERT_TRUE(act("up", 12, 12));
    EXPECT_EQ(*act("picking"), true);
    // A real drag chooses the rectangle spanned by its two corner pixels.
    ASSERT_TRUE(act("down", 10, 10));
    ASSERT_TRUE(act("up", 200, 150));
    const PickResult r = m_picker.get();
    EXPECT_EQ(r.kind, PickResult::Kind::Rectangle);
    EXPECT_EQ(r.rect, (Rect{10, 10, 201, 151}));
    EXPECT_EQ(*act("picking"), false);

    open_picker();
    ASSERT_TRUE(act("esc"));
    EXPECT_EQ(m_picker.get().kind, PickResult::Kind::Cancel);
}

TEST_F(TestCommand, BarShowAndPinsReadTheWindows) {
    EXPECT_EQ(act("bar").error(), "bar");
    auto bar = m_fw.add_window("bar");
    EXPECT_EQ(*act("bar"), (Json{{"affinity", 0}, {"visible", false}}));
    bar->set_capture_excluded(true);
    bar->show_without_focus();
    EXPECT_EQ(*act("bar"), (Json{{"affinity", kAffinityExcluded}, {"visible", true}}));

    auto main = m_fw.add_window("main");
    ASSERT_TRUE(act("show"));
    const auto st = main->state();
    EXPECT_TRUE(st.visible);
    EXPECT_FALSE(st.focused);
    EXPECT_TRUE(st.skip_taskbar);
    EXPECT_EQ(st.rect.left, -20000);
    EXPECT_EQ(st.rect.top, -20000);

    auto pins = act("pins");
    ASSERT_TRUE(pins);
    EXPECT_EQ((*pins)["n"], open_pins());
    EXPECT_EQ((*pins)["last"], last_pin());
}

TEST_F(TestCommand, ClickAndKeyReachTheRunningRecording) {
    EXPECT_EQ(*act("click", 3, 4), Json(nullptr));  // no recording: nothing happens
    auto recording = std::make_shared<RecordingControl>();
    set_current_recording(recording);
    ASSERT_TRUE(act("click", 30, -4));
    {
        std::lock_guard lock(recording->click_lock);
        ASSERT_TRUE(recording->pending_click);
        EXPECT_EQ(recording->pending_click->x, 30);
        EXPECT_EQ(recording->pending_click->y, -4);
    }
    // "key" "record" does what the record hotkey does: it stops the recording.
    EXPECT_EQ(*act("key", 0, 0, "record"), Json(nullptr));
    EXPECT_TRUE(recording->stop.load());
    EXPECT_EQ(running_capture_flows(), 0);
}

}  // namespace
}  // namespace zav
