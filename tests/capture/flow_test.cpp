// The capture flow on the synthetic desktop of test mode, with the fake framework: one flow at a
// time, the recording hand-over, the grab and the crop, the order of bar states around the
// copy and the save, failures and quiet shots during a recording.
#include "capture/flow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "app/commands.h"
#include "capture/synthetic_desktop.h"
#include "flow_env.h"
#include "library/capture_files.h"
#include "shell/router.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using test::eventually;

// Adds picker, log and event helpers to the shared capture environment. A flow does its work
// outside the calling thread, so a test starts it with flow_start, steers the picker through the
// test_picker_ calls, and waits with wait_capture_flows_idle before it reads the shot, the files
// or the events.
class FlowTest : public test::CaptureEnv {
protected:
    // Drags a region in the waiting picker from a to b.
    void drag(Point a, Point b) {
        // flow_start returns before the picker is up, so input sent without this wait could find
        // no picker. A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(eventually([] { return test_picker_open(); }));
        ASSERT_TRUE(test_picker_down(a));
        ASSERT_TRUE(test_picker_move(b));
        ASSERT_TRUE(test_picker_up(b));
    }
    // Null when no shot is held, so callers assert on the result before they use its rectangle or
    // pixels.
    ImagePtr shot_image() {
        auto shot = current_shot();
        return shot ? shot->image : nullptr;
    }
    // The events named "bar" and "lib-add", in order, as "bar:<payload>" and "lib-add".
    std::vector<std::string> bar_and_lib_events() const {
        // Events with other names are skipped, so they cannot disturb the expected sequences.
        // dump() gives compact text, which lets a test compare a whole bar state as one string.
        std::vector<std::string> out;
        for (const auto& e : m_fw.events()) {
            if (e.event == "bar") out.push_back("bar:" + e.payload.dump());
            else if (e.event == "lib-add") out.push_back("lib-add");
        }
        return out;
    }
    // Reads the log anew on each call. A newline at the end of the file yields no extra empty
    // line, so back() is the newest entry.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(test::flow_read_file(data_dir() / "logs" / "app.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(FlowTest, ConcurrentStartsRunOneFlowAndTheOthersAreDropped) {
    // Eight calls race for the single flow slot. They have all returned once the threads are
    // joined, so the count of 1 below is taken after the race and not during it.
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i) starters.emplace_back([&] { flow_start(m_fw, "region", false); });
    for (auto& t : starters) t.join();
    ASSERT_TRUE(eventually([] { return test_picker_open(); }));
    EXPECT_EQ(running_capture_flows(), 1);
    EXPECT_TRUE(capture_busy());

    // A screen shot asked for meanwhile is dropped too: it would not need the picker.
    flow_start(m_fw, "screen", true);
    EXPECT_EQ(running_capture_flows(), 1);

    drag({100, 100}, {299, 249});  // both corner pixels belong to the region
    ASSERT_TRUE(wait_capture_flows_idle(std::chrono::seconds(10)));
    EXPECT_FALSE(capture_busy());
    auto image = shot_image();
    ASSERT_TRUE(image);
    // The drag covers columns 100 to 299 and rows 100 to 249. Right and bottom of a Rect are
    // exclusive, hence 300 and 250, and a picture of 200 x 150 in the clipboard entry.
    EXPECT_EQ(image->rect(), (Rect{100, 100, 300, 250}));
    // One file, one clipboard entry and one library event: the seven dropped region starts and the
    // dropped screen shot left nothing behind.
    EXPECT_EQ(pictures().size(), 1u);
    EXPECT_EQ(take_test_log(), std::vector<std::string>{"clip-image 200x150"});
    EXPECT_EQ(m_fw.events_named("lib-add").size(), 1u);
}

TEST_F(FlowTest, RecordWhileRecordingStopsItAndStartsNothing) {
    // A control object registered as current is enough to count as a running recording; no real
    // one is needed.
    auto recording = std::make_shared<RecordingControl>();
    set_current_recording(recording);
    flow_start(m_fw, "record", true);
    // Read without any wait, so the stop request must be made inside flow_start itself. No flow is
    // opened for it, and not even the bar is cleared.
    EXPECT_TRUE(recording->stop.load());
    EXPECT_EQ(running_capture_flows(), 0);
    EXPECT_FALSE(capture_busy());
    EXPECT_TRUE(m_fw.events().empty());
}

TEST_F(FlowTest, RecordWhileAShotIsPickedIsDropped) {
    flow_start(m_fw, "region", false);
    ASSERT_TRUE(eventually([] { return test_picker_open(); }));
    // No recording is current here, so "record" counts as a new start and meets the busy flow. The
    // picker of the first flow must stay open, which the accepted Escape shows.
    flow_start(m_fw, "record", false);
    EXPECT_EQ(running_capture_flows(), 1);
    ASSERT_TRUE(test_picker_esc());
}

TEST_F(FlowTest, AFailedRecordingShowsTheErrorBarAndLogsWithItsKind) {
    // With this setting the recording asks for its area through the picker, so the test can hand
    // it one that is too small.
    set_app({{"recKind", "region"}});
    flow_start(m_fw, "record", true);
    ASSERT_TRUE(eventually([] { return test_picker_open(); }));
    // The picker counts both ends: a 63-pixel-wide region is too small to record.
    ASSERT_TRUE(test_picker_down({100, 100}));
    // Columns 100 to 162 make 162 - 100 + 1 = 63 pixels. No move is sent in between: the release
    // point alone sets the far corner.
    ASSERT_TRUE(test_picker_up({162, 300}));
    ASSERT_TRUE(wait_capture_flows_idle(std::chrono::seconds(10)));
    // The bar gets the bare code "small" with the mode "error", while the log line puts the kind
    // of flow, "record", in front of the same code.
    EXPECT_EQ(bar_state_clone(), (Json{{"error", "small"}, {"mode", "error"}}));
    ASSERT_FALSE(log_lines().empty());
    EXPECT_NE(log_lines().back().find("[LOI] record: small"), std::string::npos) << log_lines().back();
    EXPECT_FALSE(capture_busy());
}

TEST_F(FlowTest, ScreenShotsGrabTheCursorMonitorOrTheWholeDesktop) {
    struct Case {
        bool all_screens;
        // Left, top, right and bottom in desktop coordinates. With the top at -200 and a height of
        // 1440, the bottom is 1440 - 200 = 1240.
        Rect want;
    } cases[] = {
        {true, {0, -200, 4480, 1440 - 200}},  // both monitors: 4480 x 1440 at (0, -200)
        {false, {1920, -200, 4480, 1240}},    // the cursor (2000, 100) is on the second
    };
    for (const auto& c : cases) {
        set_app({{"allScreens", c.all_screens}, {"autoSave", false}});
        // Taking the log also empties it, so the check below sees the entries of this round alone.
        take_test_log();
        run_flow("screen");
        auto image = shot_image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->rect(), c.want);
        EXPECT_EQ(last_capture_rect(), c.want);
        // The clipboard entry holds the size and not the position: 4480x1440 for the whole
        // desktop, and 4480 - 1920 = 2560 by 1440 for the second monitor.
        EXPECT_EQ(take_test_log(),
                  std::vector<std::string>{"clip-image " + std::to_string(c.want.width()) + "x" +
                                           std::to_string(c.want.height())});
    }
}

TEST_F(FlowTest, TheCropIsTheSyntheticScreenByteForByte) {
    set_app({{"autoSave", false}});
    struct Case {
        Point a, b;
        Rect want;
    } cases[] = {
        // Both corner pixels belong to the region.
        {{1950, -180}, {2149, -31}, {1950, -180, 2150, -30}},  // above y = 0, second monitor
        {{2149, -31}, {1950, -180}, {1950, -180, 2150, -30}},  // dragged the other way round
        {{4400, 1200}, {4600, 1300}, {4400, 1200, 4480, 1240}},  // only the part inside the copy
    };
    for (const auto& c : cases) {
        flow_start(m_fw, "region", false);
        drag(c.a, c.b);
        ASSERT_TRUE(wait_capture_flows_idle(std::chrono::seconds(10)));
        auto image = shot_image();
        ASSERT_TRUE(image);
        // Fatal, because the expected buffer and the corner lookups below rely on this rectangle.
        // The third case must come out as 4480 - 4400 = 80 by 1240 - 1200 = 40 pixels.
        ASSERT_EQ(image->rect(), c.want);
        std::vector<std::uint8_t> want(image->pixels.size());
        // The expected pixels are generated from the desktop position of the crop, so its origin
        // is tested along with its size.
        fill_test_pixels(want.data(), c.want.left, c.want.top, image->w, image->h);
        ASSERT_EQ(image->pixels, want);
        // And against the formula itself, at two corners.
        auto px = [&](int x, int y) {
            std::uint32_t v;
            // Subtracting the image origin turns desktop coordinates into a column and a row; rows
            // follow each other without padding, 4 bytes per pixel. In the first case (2149, -31)
            // is column 199 of row 149, offset (149 * 200 + 199) * 4 = 119996, the last pixel of
            // 120000 bytes. memcpy avoids reading through a pointer that may not be aligned.
            std::memcpy(&v, &image->pixels[(std::size_t(y - image->y) * image->w + (x - image->x)) * 4], 4);
            return v;
        };
        EXPECT_EQ(px(c.want.left, c.want.top), test_pixel(c.want.left, c.want.top));
        // Right and bottom are exclusive, so the last pixel lies one less in both directions.
        EXPECT_EQ(px(c.want.right - 1, c.want.bottom - 1), test_pixel(c.want.right - 1, c.want.bottom - 1));
    }
}

TEST_F(FlowTest, AWindowShotTakesThePickedWindowsFrame) {
    set_app({{"autoSave", false}});
    flow_start(m_fw, "window", false);
    ASSERT_TRUE(eventually([] { return test_picker_open(); }));
    // A release without a press or a drag is enough to pick. The point lies inside the frame
    // expected below, and the shot takes that whole frame, 800 x 580.
    ASSERT_TRUE(test_picker_up({200, 200}));
    ASSERT_TRUE(wait_capture_flows_idle(std::chrono::seconds(10)));
    auto image = shot_image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rect(), (Rect{100, 120, 900, 700}));
}

TEST_F(FlowTest, BarStatesComeBeforeAndAfterTheCopyAndTheSave) {
    struct Case {
        bool copy, save;
        // All bar states and library events of one shot, in order. Each list starts with bar:null,
        // then gives the state before the copy and the save. "lib-add" comes ahead of the state
        // that says saved. `keep` is true just where both switches are off, and there the same
        // state is sent twice.
        std::vector<std::string> want;
    } cases[] = {
        {true, true,
         {"bar:null", R"(bar:{"copied":false,"h":1440,"keep":false,"mode":"shot","saved":false,"w":2560})",
          R"(bar:{"copied":true,"h":1440,"keep":false,"mode":"shot","saved":false,"w":2560})", "lib-add",
          R"(bar:{"copied":true,"h":1440,"keep":false,"mode":"shot","saved":true,"w":2560})"}},
        {true, false,
         {"bar:null", R"(bar:{"copied":false,"h":1440,"keep":false,"mode":"shot","saved":false,"w":2560})",
          R"(bar:{"copied":true,"h":1440,"keep":false,"mode":"shot","saved":false,"w":2560})"}},
        {false, true,
         {"bar:null", R"(bar:{"copied":false,"h":1440,"keep":false,"mode":"shot","saved":false,"w":2560})", "lib-add",
          R"(bar:{"copied":false,"h":1440,"keep":false,"mode":"shot","saved":true,"w":2560})"}},
        {false, false,
         {"bar:null", R"(bar:{"copied":false,"h":1440,"keep":true,"mode":"shot","saved":false,"w":2560})",
          R"(bar:{"copied":false,"h":1440,"keep":true,"mode":"shot","saved":false,"w":2560})"}},
    };
    for (const auto& c : cases) {
        set_app({{"autoCopy", c.copy}, {"autoSave", c.save}});
        // Events and log entries of the round before are dropped here, so the exact comparison
        // below covers one flow.
        m_fw.clear_events();
        take_test_log();
        // The pictures of earlier rounds stay in the folder, so the check counts the increase and
        // not the total.
        const auto before = pictures().size();
        run_flow("screen");
        EXPECT_EQ(bar_and_lib_events(), c.want) << "autoCopy " << c.copy << " autoSave " << c.save;
        EXPECT_EQ(take_test_log().size(), c.copy ? 1u : 0u);
        EXPECT_EQ(pictures().size(), before + (c.save ? 1 : 0));
        auto shot = current_shot();
        ASSERT_TRUE(shot);
        // A shot carries a library item exactly when it was saved.
        EXPECT_EQ(shot->item.has_value(), c.save);
    }
}

TEST_F(FlowTest, AFailedSaveShowsItsOwnTextAndLogsIt) {
    // The capture folder lies under a plain file, so it cannot be created.
    const fs::path blocker = m_pictures / "not-a-folder";
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the flow tries to create a folder below it.
    std::ofstream(blocker) << "x";
    set_app({{"dir", (blocker / "shots").string()}});
    m_fw.clear_events();
    run_flow("screen");

    const Json state = bar_state_clone();
    // The grab worked, so the mode stays "shot" and not "error", and the copy still counts. The
    // failed save shows in `saved` and in the extra `error` text.
    ASSERT_EQ(state["mode"], "shot");
    EXPECT_EQ(state["copied"], true);
    EXPECT_EQ(state["saved"], false);
    // Checked first because get<std::string>() throws on a value of another type.
    ASSERT_TRUE(state["error"].is_string());
    const std::string error = state["error"].get<std::string>();
    EXPECT_TRUE(m_fw.events_named("lib-add").empty());
    auto shot = current_shot();
    ASSERT_TRUE(shot);
    EXPECT_FALSE(shot->item);

    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    // regex_match needs the whole line to fit, so the time stamp and the fixed wording are tested
    // too. Group 1 is the rest of the line and must be the very text that the bar shows.
    static const std::regex kLine(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[LOI\] luu anh loi: (.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines.back(), m, kLine)) << lines.back();
    EXPECT_EQ(m[1].str(), error);
    // rfind with position 0 can match at the start alone, which makes this a "starts with" test:
    // the message opens with the folder that could not be made.
    EXPECT_EQ(error.rfind((blocker / "shots").string() + ": ", 0), 0u) << error;
}

TEST_F(FlowTest, AShotDuringARecordingLeavesTheBarAndGoesOutQuietly) {
    auto recording = std::make_shared<RecordingControl>();
    set_current_recording(recording);
    set_bar_state(m_fw, Json{{"mode", "rec"}, {"ms", 0}, {"paused", false}, {"warn", Json::array()}});
    // Drops whatever set_bar_state sent, so a "bar" event found below could come from the shot
    // alone.
    m_fw.clear_events();
    run_flow("screen");
    EXPECT_TRUE(m_fw.events_named("bar").empty());
    EXPECT_EQ(bar_state_clone()["mode"], "rec");
    // The result goes out once, under another event name and after the work: `copied` and `saved`
    // are both true already.
    const auto quiet = m_fw.events_named("shot-quiet");
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].payload,
              (Json{{"copied", true}, {"h", 1440}, {"keep", false}, {"mode", "shot"}, {"saved", true}, {"w", 2560}}));
    EXPECT_EQ(m_fw.events_named("lib-add").size(), 1u);
    // Unlike "record", a screen shot leaves the running recording alone.
    EXPECT_FALSE(recording->stop.load());
}

TEST_F(FlowTest, ACancelledPickerShowsNoBarAndKeepsTheLastShot) {
    set_app({{"autoSave", false}});
    // A finished shot comes first, so that the cancelled flow has something it could wrongly
    // replace.
    run_flow("screen");
    auto before = shot_image();
    ASSERT_TRUE(before);
    m_fw.clear_events();
    take_test_log();

    flow_start(m_fw, "region", true);
    ASSERT_TRUE(eventually([] { return test_picker_open(); }));
    ASSERT_TRUE(test_picker_esc());
    ASSERT_TRUE(wait_capture_flows_idle(std::chrono::seconds(10)));
    // A single null: the flow clears the bar, and no state follows after the cancel.
    EXPECT_EQ(bar_events(), std::vector<Json>{Json(nullptr)});
    EXPECT_TRUE(bar_state_clone().is_null());
    // Compares the pointers, so it must be the same image object and not just one with equal
    // pixels.
    EXPECT_EQ(shot_image(), before);
    EXPECT_TRUE(take_test_log().empty());
    // Test mode never hides the main window, so it is still there and was never refocused.
    const auto main = m_main->state();
    EXPECT_TRUE(main.visible);
    EXPECT_EQ(main.focus_calls, 0);
}

TEST_F(FlowTest, TheMainWindowIsRestoredThroughAPostWithoutFocus) {
    EXPECT_FALSE(hide_main_window(m_fw));  // test mode: never hidden
    // Queued mode holds posted calls back until run_posted, which plays the part of the main loop.
    m_fw.set_post_mode(test::FakeFramework::PostMode::Queued);
    // Hidden directly, since hide_main_window has just refused to do it.
    m_main->hide();
    restore_main_window(m_fw, false);
    EXPECT_FALSE(m_main->state().visible);  // nothing happens before the main loop runs it
    // Exactly one call was posted, and it runs here on the test thread.
    EXPECT_EQ(m_fw.run_posted(), 1u);
    const auto main = m_main->state();
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.focused);
    EXPECT_FALSE(main.minimized);
    m_fw.set_post_mode(test::FakeFramework::PostMode::Immediate);
}

TEST_F(FlowTest, TheCaptureCommandsGoThroughTheRouter) {
    // The fake framework passes each invoke to the router, which finds the commands through their
    // registration. Both steps must come before the first invoke.
    m_fw.set_invoke_handler(invoke_router);
    register_capture_commands();
    set_app({{"autoSave", false}});

    auto info = m_fw.invoke("shot_info");
    // An invoke returns a pending answer; wait() has to succeed before its text or JSON is read.
    ASSERT_TRUE(info->wait());
    ASSERT_FALSE(info->is_error()) << info->text();
    ASSERT_TRUE(info->json()["keys"].is_array());
    ASSERT_EQ(info->json()["keys"].size(), 4u);
    EXPECT_EQ(info->json()["keys"][0]["id"], "region");
    EXPECT_EQ(info->json()["dir"], output_dir().string());
    EXPECT_EQ(info->json()["recording"], false);
    EXPECT_TRUE(info->json()["recovered"].is_number_unsigned());
    {
        // Members in ascending key order.
        const Json answer = info->json();
        std::vector<std::string> keys;
        for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"dir", "keys", "recording", "recovered"}));
    }
    // shot_info looks the recording up on each call, so a newly registered control turns the flag
    // to true.
    set_current_recording(std::make_shared<RecordingControl>());
    info = m_fw.invoke("shot_info");
    ASSERT_TRUE(info->wait());
    EXPECT_EQ(info->json()["recording"], true);
    // With the control still in place, the screen shot below would count as one taken during a
    // recording and would go out quietly.
    clear_current_recording();

    // No kind is given: the command reports an error and does not fall back to a default.
    auto missing = m_fw.invoke("shot_start");
    ASSERT_TRUE(missing->wait());
    EXPECT_TRUE(missing->is_error());
    auto start = m_fw.invoke("shot_start", Json{{"kind", "screen"}});
    ASSERT_TRUE(start->wait());
    EXPECT_EQ(start->text(), "null");
    // The null answer does not stand for a finished shot, so the end of the flow is awaited
    // separately.
    ASSERT_TRUE(wait_capture_flows_idle(std::chrono::seconds(10)));
    ASSERT_TRUE(current_shot());

    auto draw = m_fw.invoke("bar_act", Json{{"act", "draw"}}, "bar");
    ASSERT_TRUE(draw->wait());
    EXPECT_EQ(draw->text(), "null");
    EXPECT_TRUE(bar_state_clone().is_null());
    // The bar is empty already after "draw"; closing it once more still answers null.
    auto close = m_fw.invoke("bar_act", Json{{"act", "close"}}, "bar");
    ASSERT_TRUE(close->wait());
    EXPECT_EQ(close->text(), "null");
    EXPECT_TRUE(bar_state_clone().is_null());

    auto bar = m_fw.invoke("bar_state", Json::object(), "bar");
    ASSERT_TRUE(bar->wait());
    EXPECT_EQ(bar->text(), "null");
    // In test mode the test command is there too.
    auto px = m_fw.invoke("test_do", Json{{"act", "px"}});
    ASSERT_TRUE(px->wait());
    EXPECT_EQ(px->json().size(), 4u) << px->text();
}

TEST_F(FlowTest, HidingWaitsForTheMainLoopOnlyBrieflyAndNeverHidesLate) {
    // The hide waits for a call posted to the main loop, so it is made from a worker thread. get()
    // blocks until the hide has returned, and the window can be checked right after.
    auto hide_from_worker = [&](std::chrono::milliseconds wait) {
        return std::async(std::launch::async, [&, wait] { return hide_visible_window(m_fw, "main", wait); }).get();
    };
    EXPECT_TRUE(hide_from_worker(std::chrono::milliseconds(500)));
    EXPECT_FALSE(m_main->state().visible);
    EXPECT_FALSE(hide_from_worker(std::chrono::milliseconds(500))) << "a hidden window is not hidden again";

    auto minimised = m_fw.add_window("other");
    minimised->show();
    // A minimised window still counts as visible in its state, yet the hide refuses it and leaves
    // it as it is.
    minimised->minimize();
    EXPECT_FALSE(std::async(std::launch::async, [&] {
                     return hide_visible_window(m_fw, "other", std::chrono::milliseconds(500));
                 }).get());
    EXPECT_TRUE(minimised->state().visible);

    // A busy main loop: the wait gives up, and the call that runs afterwards hides nothing.
    m_main->show();
    m_fw.set_post_mode(test::FakeFramework::PostMode::Queued);
    // Nothing runs the queue while get() blocks, so the 30 ms must run out. The posted call is
    // still queued then and has to notice that its caller gave up; otherwise the window would
    // vanish after the caller was told that it had not been hidden.
    EXPECT_FALSE(hide_from_worker(std::chrono::milliseconds(30)));
    m_fw.run_posted();
    EXPECT_TRUE(m_main->state().visible);
    m_fw.set_post_mode(test::FakeFramework::PostMode::Immediate);
}

TEST(CropShot, KeepsOnlyTheOverlapAndNothingWhenThereIsNone) {
    // 4 columns, 3 rows and 4 bytes per pixel make 48 bytes. Each byte holds its own index, so a
    // value found in the crop tells where it came from.
    std::vector<std::uint8_t> px(4 * 3 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i);
    auto copy = make_image(-2, -1, 4, 3, px);
    ASSERT_TRUE(copy);
    auto part = crop_shot(**copy, {-1, 0, 10, 10});
    ASSERT_TRUE(part);
    // The copy spans x from -2 to 2 and y from -1 to 2, ends exclusive. Its overlap with the asked
    // rectangle is 3 x 2 pixels from (-1, 0).
    EXPECT_EQ((*part)->rect(), (Rect{-1, 0, 2, 2}));
    // Row 1 of the copy, from column 1: bytes 16 + 4 .. 16 + 16.
    EXPECT_EQ((*part)->pixels[0], 20);
    // Byte 12 opens the second row of the crop, 3 pixels of 4 bytes further on. It is row 2,
    // column 1 of the copy: 2 * 16 + 4 = 36.
    EXPECT_EQ((*part)->pixels[12], 36);
    EXPECT_FALSE(crop_shot(**copy, {5, 5, 9, 9}));
    // This one touches the copy but has no width, which also gives no picture.
    EXPECT_FALSE(crop_shot(**copy, {0, 0, 0, 5}));
}

}  // namespace
}  // namespace zav
