/*
 * Checks the JSON state a recording gives the bar, first as a value computed from a
 * RecordingControl and a tick, then as the "bar" events a FakeFramework collects. The RecBarState
 * cases pass every tick in, so they do not depend on real time; the fixture's cases use
 * now_ticks() and one of them really sleeps. The stored bar state and the current recording are
 * shared by the whole process. The fixture therefore resets the first around each case, and the
 * cases that publish a recording clear it themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/bar_state.h"
#include "capture/rec_bar_state.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

using namespace std::chrono_literals;

// Ticks are 100 ns long, so 10,000 of them make a millisecond.
constexpr std::int64_t kSecond = 10'000'000;

// Sets only the clock; no loop runs behind this control, so each test decides on active, the
// warnings and publication itself.
RecordingPtr recording_started_at(std::int64_t start) {
    auto r = std::make_shared<RecordingControl>();
    r->clock->clock.start = r->clock->clock.paused_at = start;
    return r;
}

TEST(RecBarState, TimeFreezesWhilePausedAndContinuesAfter) {
    auto r = recording_started_at(100 * kSecond);
    const std::int64_t t0 = 100 * kSecond;
    EXPECT_EQ(rec_bar_state(*r, t0), (Json{{"mode", "rec"}, {"ms", 0}, {"paused", false}, {"warn", Json::array()}}));
    // Paused at 61.5 s, so reads at 62 s and 72 s both give 61500 ms. The resume at 72 s leaves
    // out 10.5 s, and 73 s then reads as 62.5 s.
    ASSERT_TRUE(r->clock->clock.pause(t0 + 61 * kSecond + kSecond / 2));
    EXPECT_EQ(rec_bar_state(*r, t0 + 62 * kSecond)["ms"], 61500);
    EXPECT_EQ(rec_bar_state(*r, t0 + 72 * kSecond)["ms"], 61500);
    EXPECT_EQ(rec_bar_state(*r, t0 + 72 * kSecond)["paused"], true);
    ASSERT_TRUE(r->clock->clock.resume(t0 + 72 * kSecond));
    const Json after = rec_bar_state(*r, t0 + 73 * kSecond);
    EXPECT_EQ(after["ms"], 62500);
    EXPECT_EQ(after["paused"], false);
    // Sub-millisecond parts are cut, never rounded up.
    EXPECT_EQ(rec_bar_state(*r, t0 + 73 * kSecond + 9'999)["ms"], 62500);
}

TEST(RecBarState, WarningsInTheOrderRaised) {
    auto r = recording_started_at(0);
    r->warnings->list = {"sys", "mic"};
    EXPECT_EQ(rec_bar_state(*r, 0)["warn"], Json::array({"sys", "mic"}));
}

class WarningThreadTest : public ::testing::Test {
protected:
    void SetUp() override { reset_bar_state_for_test(); }
    void TearDown() override { reset_bar_state_for_test(); }
    std::vector<Json> bars() const {
        std::vector<Json> out;
        for (const auto& e : m_fw.events_named("bar")) out.push_back(e.payload);
        return out;
    }
    test::FakeFramework m_fw;
};

TEST_F(WarningThreadTest, SendsAtOnceAndAgainOnlyWithWarningsWhileActive) {
    struct Case {
        const char* name;
        bool active;
        bool warn;
        std::size_t sends;
    };
    const Case cases[] = {{"a warning raised during start-up reaches the bar", true, true, 2},
                          {"both sources fine: one send", true, false, 1},
                          {"stopped before the delay: one send", false, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fw.clear_events();
        auto r = recording_started_at(now_ticks());
        // The delayed second send depends on active, so it must be set before the thread starts.
        r->active.store(true);
        start_warning_thread(m_fw, r, 30ms);
        // There is no wait before this check: the first send must be done when the call returns.
        ASSERT_EQ(bars().size(), 1u);
        EXPECT_EQ(bars()[0]["warn"], Json::array());
        if (c.warn) {
            // The thread may read the list at the same moment, so it is changed only under its
            // lock.
            std::lock_guard lock(r->warnings->lock);
            r->warnings->list.push_back("mic");
        }
        if (!c.active) r->active.store(false);
        // Five times the 30 ms delay, enough for a second send to arrive, wanted or not.
        std::this_thread::sleep_for(150ms);
        ASSERT_EQ(bars().size(), c.sends);
        if (c.sends == 2) {
            EXPECT_EQ(bars()[1]["warn"], Json::array({"mic"}));
        }
        r->active.store(false);
    }
}

TEST_F(WarningThreadTest, ResendGoesToThePublishedRecordingOnly) {
    platform::set_framework(&m_fw);
    clear_current_recording();
    send_current_rec_bar_state();
    EXPECT_TRUE(bars().empty());
    auto r = recording_started_at(now_ticks());
    // A paused clock gives the payload a flag that differs from a fresh recording's.
    ASSERT_TRUE(r->clock->clock.pause(now_ticks()));
    set_current_recording(r);
    send_current_rec_bar_state();
    clear_current_recording();
    ASSERT_EQ(bars().size(), 1u);
    EXPECT_EQ(bars()[0]["paused"], true);
    EXPECT_EQ(bar_state_clone(), bars()[0]);
}

TEST_F(WarningThreadTest, AReloadedBarGetsTheRunningRecordingsTimeOnlyWhileItShowsIt) {
    platform::set_framework(&m_fw);
    // Started 5 s ago; the stored state is the one sent at the start.
    auto r = recording_started_at(now_ticks() - 5 * kSecond);
    r->active.store(true);
    set_current_recording(r);
    // Computed for the start tick, so the stored state says 0 ms; a refresh that merely repeated
    // it would fail the 5000 ms check.
    set_bar_state(m_fw, rec_bar_state(*r, r->clock->clock.start));
    m_fw.clear_events();
    refresh_rec_bar_state();
    ASSERT_EQ(bars().size(), 1u);
    EXPECT_GE(bars()[0]["ms"].get<std::int64_t>(), 5000);
    EXPECT_EQ(bar_state_clone(), bars()[0]);

    // The bar shows another state (saving, a shot) or the loop has ended: left alone.
    set_bar_state(m_fw, Json{{"mode", "saving"}});
    m_fw.clear_events();
    refresh_rec_bar_state();
    EXPECT_TRUE(bars().empty());
    // The bar shows the recording again, which leaves the cleared active flag as the only reason
    // to send nothing.
    set_bar_state(m_fw, rec_bar_state(*r, now_ticks()));
    r->active.store(false);
    m_fw.clear_events();
    refresh_rec_bar_state();
    EXPECT_TRUE(bars().empty());
    clear_current_recording();
}

}  // namespace
}  // namespace zav
