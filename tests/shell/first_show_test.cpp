/*
 * Runs the first showing of the main window and the creation of the bar against a fake framework,
 * so no real window is needed. A show can start from the ui_ready command, from show_when_fitted
 * or from the warm-up thread, and the bar is created along the way. Part of this work runs in the
 * background, so tests call reset_first_show_for_test, which waits for it, before they look at the
 * result. The shown and hidden-start flags, the placement probe and the retry wait belong to the
 * process and are put back around every test. Log lines are counted as a difference, since the
 * tests share one app.log.
 */
#include "shell/first_show.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "capture/bar_state.h"
#include "base/log.h"
#include "shell/main_window.h"
#include "shell/router.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using test::FakeFramework;
using namespace std::chrono_literals;
using test::FakeWindowState;

// A log that does not exist yet reads as empty text, so a count taken before the first line is 0.
std::string app_log() {
    std::ifstream in(data_dir() / "logs" / "app.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The search resumes one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa", at 0 and at 1.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool same_rect(const platform::PixelRect& a, const platform::PixelRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Holds the fake framework and returns the process-wide state to its defaults before and after
// each test.
class FirstShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path dir = fs::path(::testing::TempDir()) / ("zav_shell_tests_" + std::to_string(::getpid()));
        fs::create_directories(dir / "logs");
        set_data_dir(dir);
        // set_data_dir keeps the first folder set in the process, so data_dir() can differ from
        // dir here, and its logs folder must exist as well.
        fs::create_directories(data_dir() / "logs");
        // Comes before the flags are cleared, so that work left from an earlier test cannot set
        // them again afterwards.
        ASSERT_TRUE(reset_first_show_for_test(5s));
        main_shown() = false;
        start_hidden_flag() = false;
        platform::set_framework(&fw);
        // Sends fw.invoke through the program's own router, so "ui_ready" reaches the real
        // command.
        fw.set_invoke_handler(invoke_router);
        // Retries happen at once; the cases count attempts, not seconds.
        set_create_retry_wait_for_test(1ms);
    }
    void TearDown() override {
        // The background threads use fw by reference, so they must have ended before the fixture
        // and its fw are destroyed.
        EXPECT_TRUE(reset_first_show_for_test(5s));
        set_create_retry_wait_for_test(kCreateRetryWait);
        set_placement_probe({});
        main_shown() = false;
        start_hidden_flag() = false;
    }

    // With fitted false the window reports content that does not match its size, which makes
    // show_when_fitted wait.
    std::shared_ptr<test::FakeWindow> add_main(bool fitted = true) {
        FakeWindowState s;
        s.content_fitted = fitted;
        s.rect = {0, 0, 1080, 760};
        return fw.add_window("main", s);
    }

    FakeFramework fw;
};

TEST_F(FirstShowTest, MainIsSizedAndCentredOnTheMonitorUnderThePointer) {
    auto main = add_main();
    set_placement_probe([] {
        // The pointer at x 2000 is on the second monitor, which spans 1920 to 4480, although the
        // first one is the primary. Each monitor lists its full area, its work area, its scale and
        // whether it is primary.
        return PlacementDesktop{Point{2000, 100},
                                {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true},
                                 {{1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 1.25, false}}};
    });
    size_and_center_main(fw);
    const auto st = main->state();
    // 2560 × 1400 at 1.25 gives 1842 × 1120, centred on the second monitor's work area.
    EXPECT_EQ(st.rect.width(), 1842);
    EXPECT_EQ(st.rect.height(), 1120);
    // In numbers, left is 1920 + 359 = 2279 and top is 140.
    EXPECT_EQ(st.rect.left, 1920 + (2560 - 1842) / 2);
    EXPECT_EQ(st.rect.top, (1400 - 1120) / 2);
    EXPECT_FALSE(st.visible) << "placement never shows the window";
    // The minimum is logical too: 820 x 560 at 1.25 are 1025 x 700 physical.
    EXPECT_EQ(st.min_width, 1025);
    EXPECT_EQ(st.min_height, 700);
}

TEST_F(FirstShowTest, WithoutTheOuterFrameTheWindowStaysAtTheCorner) {
    auto main = add_main();
    set_placement_probe([] { return PlacementDesktop{Point{10, 10}, {{{0, 0, 1366, 768}, {0, 40, 1366, 768}, 1.0, true}}}; });
    // The window is out of reach during the placement alone and is restored before its state is
    // read.
    main->set_unreachable(true);
    size_and_center_main(fw);
    main->set_unreachable(false);
    const auto st = main->state();
    // The size is still applied, but centring needs the outer frame. With it the window would be
    // at 143, 62; without it the corner of the work area, 0, 40, remains.
    EXPECT_EQ(st.rect.left, 0);
    EXPECT_EQ(st.rect.top, 40);
    EXPECT_EQ(st.rect.width(), 1080);
    EXPECT_EQ(st.rect.height(), 684);
}

TEST_F(FirstShowTest, NoMonitorOrNoEntryLeavesTheWindowAlone) {
    auto main = add_main();
    set_placement_probe([] { return PlacementDesktop{Point{10, 10}, {}}; });
    size_and_center_main(fw);
    EXPECT_TRUE(same_rect(main->state().rect, {0, 0, 1080, 760}));

    // The second half has a monitor but no window entry in the configuration, so the missing entry
    // alone explains why the rectangle stays.
    platform::AppConfig config = fw.config();
    config.windows.clear();
    FakeFramework bare(config);
    auto other = bare.add_window("main", main->state());
    set_placement_probe([] { return PlacementDesktop{Point{10, 10}, {{{0, 0, 800, 600}, {0, 0, 800, 600}, 1.0, true}}}; });
    size_and_center_main(bare);
    EXPECT_TRUE(same_rect(other->state().rect, {0, 0, 1080, 760}));
}

TEST_F(FirstShowTest, UiReadyShowsMainAndCreatesTheBarOnce) {
    auto main = add_main();
    const auto before = count_of(app_log(), "tao cua so phu: bar");
    // Both calls are sent before either is waited for, so they may overlap and still must create a
    // single bar.
    auto first = fw.invoke("ui_ready");
    auto second = fw.invoke("ui_ready");
    ASSERT_TRUE(first->wait());
    ASSERT_TRUE(second->wait());
    ASSERT_TRUE(reset_first_show_for_test(5s));
    const auto st = main->state();
    EXPECT_TRUE(st.visible);
    EXPECT_TRUE(st.focused);
    EXPECT_TRUE(main_shown());
    ASSERT_TRUE(fw.window("bar"));
    EXPECT_FALSE(fw.fake_window("bar")->state().visible) << "the bar is created hidden";
    EXPECT_EQ(count_of(app_log(), "tao cua so phu: bar"), before + 1);
}

// Tries both ways of showing, the page's call and the warm-up thread. Counting show calls also
// catches a window that was shown and hidden again.
TEST_F(FirstShowTest, AHiddenStartNeverShowsMainByItself) {
    auto main = add_main();
    start_hidden_flag() = true;
    fw.invoke("ui_ready");
    start_warmup_thread(fw, true, 30ms);
    ASSERT_TRUE(reset_first_show_for_test(5s));
    EXPECT_FALSE(main->state().visible);
    EXPECT_EQ(main->state().show_calls, 0);
    EXPECT_FALSE(main_shown());
    EXPECT_TRUE(fw.window("bar")) << "the bar is still created";
}

TEST_F(FirstShowTest, TheWarmUpThreadShowsMainWhenThePageNeverCalls) {
    auto main = add_main();
    start_warmup_thread(fw, false, 30ms);
    // Waits for the warm-up thread to finish its 30 ms and act; it does not cut the wait short as
    // stop_first_show_threads does.
    ASSERT_TRUE(reset_first_show_for_test(5s));
    EXPECT_TRUE(main->state().visible);
    EXPECT_TRUE(fw.window("bar"));
}

TEST_F(FirstShowTest, AShownWindowIsNotShownAgain) {
    auto main = add_main(false);  // would otherwise wait for the fit
    // The flag alone decides: the fake window is not visible, yet it must get no show call.
    main_shown() = true;
    show_when_fitted(fw);
    start_warmup_thread(fw, false, 10ms);
    ASSERT_TRUE(reset_first_show_for_test(5s));
    EXPECT_EQ(main->state().show_calls, 0);
}

TEST_F(FirstShowTest, AContentThatNeverFitsIsShownAfterTheTimeOut) {
    auto main = add_main(false);
    const auto before = count_of(app_log(), "cua so: noi dung chua khop co sau 1,5 giay, van hien");
    const auto started = std::chrono::steady_clock::now();
    show_when_fitted(fw);
    // show_when_fitted blocks until it gives up, so the time is measured around the call. Only the
    // lower bound is checked, because a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kFitRounds * kFitRoundWait);
    EXPECT_TRUE(main->state().visible);
    EXPECT_EQ(count_of(app_log(), "cua so: noi dung chua khop co sau 1,5 giay, van hien"), before + 1);
}

// No main window is added here, so its absence must not keep the bar from being created.
TEST_F(FirstShowTest, WithoutAMainWindowTheBarIsStillCreated) {
    show_when_fitted(fw);
    ASSERT_TRUE(reset_first_show_for_test(5s));
    EXPECT_TRUE(fw.window("bar"));
}

TEST_F(FirstShowTest, AWindowThatCannotBeBuiltIsLoggedOnce) {
    add_main();
    const auto before = count_of(app_log(), "khong tao duoc cua so bar: ");
    fw.set_create_failure(std::string("het bo nho"));
    // Started twice, with several attempts each, to show that the report is made once and not per
    // start or per attempt.
    start_config_windows(fw);
    start_config_windows(fw);
    ASSERT_TRUE(reset_first_show_for_test(5s));
    EXPECT_FALSE(fw.window("bar"));
    // Every attempt failed; the window is one line, with the last attempt's error.
    EXPECT_EQ(count_of(app_log(), "khong tao duoc cua so bar: "), before + 1);
    EXPECT_NE(app_log().find("khong tao duoc cua so bar: het bo nho"), std::string::npos);
}

TEST_F(FirstShowTest, AFailedCreationIsTriedAgain) {
    add_main();
    const auto before = count_of(app_log(), "khong tao duoc cua so bar: vong lap chinh khong tra loi");
    // The main loop answers again by the second attempt.
    fw.set_create_failure(std::string("vong lap chinh khong tra loi"), 1);
    start_config_windows(fw);
    ASSERT_TRUE(reset_first_show_for_test(5s));
    EXPECT_TRUE(fw.window("bar"));
    // Made in the end: no failure to report.
    EXPECT_EQ(count_of(app_log(), "khong tao duoc cua so bar: vong lap chinh khong tra loi"), before);
}

TEST_F(FirstShowTest, ABarStateBuildsAMissingBar) {
    add_main();
    fw.set_create_failure(std::string("het bo nho"));
    // Runs in the calling thread, so the result can be checked at once without waiting for the
    // background work.
    create_config_windows(fw);  // every attempt fails: the run starts without a bar
    ASSERT_FALSE(fw.window("bar"));
    fw.set_create_failure(std::nullopt);
    set_bar_state(fw, Json{{"mode", "shot"}, {"w", 10}, {"h", 10}});
    // The bar is built in a task after set_bar_state returns, so the window is looked up only when
    // the tasks are done.
    ASSERT_TRUE(fw.wait_tasks(5s));
    auto bar = fw.fake_window("bar");
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->state().visible) << "built hidden; its page fits and shows it";
    EXPECT_EQ(bar_state_clone()["mode"], "shot") << "the page finds the state when it loads";
    // The fixture does not clear the bar state, so the test that sets it does.
    reset_bar_state_for_test();
}

TEST_F(FirstShowTest, StoppingWakesTheWarmUpThreadWithoutActing) {
    auto main = add_main();
    start_warmup_thread(fw, false, 60s);
    // The thread still had 60 s to wait, so ending within 5 s means it was woken, and it must then
    // neither show main nor create the bar.
    EXPECT_TRUE(stop_first_show_threads(5s));
    EXPECT_FALSE(main->state().visible);
    EXPECT_FALSE(fw.window("bar"));
}

}  // namespace
}  // namespace zav
