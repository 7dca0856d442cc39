#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <thread>

#include "capture/bar_state.h"
#include "capture/picker_slot.h"
#include "capture/rec_bar_state.h"
#include "capture/recording_session.h"
#include "capture/shot_state.h"
#include "platform/media.h"
#include "record/click.h"
#include "record/last_video.h"
#include "record/recording_files.h"
#include "record/recovery.h"
#include "record_env.h"
#include "shell/database.h"
#include "shell/settings.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RecordingFps, SixtyOnlyForTheNumberSixty) {
    struct Case {
        const char* text;
        std::uint32_t fps;
    };
    const Case cases[] = {{"60", 60},   {"+60", 60},  {"0060", 60},  {"-0060", 30}, {"60.0", 30},
                          {"-60", 30},  {"abc", 30},  {"", 30},      {"30", 30},    {"+-60", 30},
                          {" 60", 30},  {"60 ", 30},  {"99999999999", 30}, {"4294967356", 30}, {"+", 30}};
    for (const auto& c : cases) EXPECT_EQ(recording_fps(c.text), c.fps) << '"' << c.text << '"';
    EXPECT_EQ(frame_interval(30), 333'333);
    EXPECT_EQ(frame_interval(60), 166'666);
}

TEST(ProbeEncoder, PicksAWorkingPathAndLeavesNoProbeFile) {
    platform::init_media();
    const fs::path dir = test::fresh_dir("zav-probe");
    const fs::path temp = dir / "20260101-000000.part.mp4";
    auto path = probe_encoder(temp, 160, 120, 30, true);
    ASSERT_TRUE(path) << path.error();
    EXPECT_FALSE(fs::exists(probe_path_for(temp)));
    // Without a VAAPI render node the hardware path fails fast and the software one is chosen.
    if (!fs::exists("/dev/dri/renderD128")) {
        EXPECT_EQ(*path, EncoderPath::Cpu);
    }
    fs::remove_all(dir);
}

TEST(ProbeEncoder, BothPathsFailingGivesBothNotes) {
    platform::init_media();
    // A folder that does not exist: neither writer can open its file.
    const fs::path temp = test::fresh_dir("zav-probe") / "missing" / "x.part.mp4";
    auto path = probe_encoder(temp, 160, 120, 30, false);
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().starts_with("[Gpu: ")) << path.error();
    EXPECT_NE(path.error().find("] [Cpu: "), std::string::npos) << path.error();
    EXPECT_TRUE(path.error().ends_with("] ")) << path.error();
}

TEST(ProbeEncoder, AWrongColourReadsAsTheInvalidFormatError) {
    EXPECT_EQ(probe_colour_error(), "hinh doc lai sai mau (0xC00D3E8C)");
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    return out;
}

// The fake framework, plus a stop request the moment the bar shows a chosen mode (as the
// record hotkey pressed at that instant would).
class StoppingFramework : public test::FakeFramework {
public:
    void emit(std::string_view event, const Json& payload) override {
        test::FakeFramework::emit(event, payload);
        if (event == "bar" && payload.is_object() && payload["mode"] == stop_on) (void)stop_current_recording();
    }
    std::string stop_on;
};

// Holds the first "lib-add" (a rescue of the start-up scan) until released.
class HoldingFramework : public test::FakeFramework {
public:
    void emit(std::string_view event, const Json& payload) override {
        if (event == "lib-add") {
            std::unique_lock lock(m_mutex);
            m_held = true;
            m_cv.wait_for(lock, 20s, [this] { return m_released; });
        }
        test::FakeFramework::emit(event, payload);
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    bool held() {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false, m_released = false;
};

// An in-process recording in test mode: the synthetic desktop, the test picker slot, the
// synthetic frames and test tones, real files and a real database.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::record_data_dir();
        platform::set_framework(&m_fw);
        m_pictures = test::fresh_dir("session-pictures");
        reset_database_for_test();
        open_database(test::fresh_dir("session-db") / "app.db");
        ASSERT_TRUE(database_open());
        reset_bar_state_for_test();
        clear_current_recording();
        for (const auto& f : files_in(rec_dir())) fs::remove(f);
        set_app({{"dir", m_pictures.string()}, {"recKind", "region"}, {"delay", false}, {"fps", "30"},
                 {"clicks", true}, {"sysAudio", true}, {"mic", false}, {"cursor", true}});
    }
    void TearDown() override {
        (void)test_picker_esc();
        if (m_thread.joinable()) {
            (void)stop_current_recording();
            m_thread.join();
        }
        clear_current_recording();
        reset_bar_state_for_test();
        reset_database_for_test();
        reset_settings_for_test();
    }
    void set_app(const Json& app) { apply_settings(m_fw, Json{{"app", app}}); }

    void start() {
        m_done = false;
        m_thread = std::thread([this] {
            m_result = run_recording(m_fw, false);
            m_done = true;
        });
    }
    // Waits for the recording to end; one that runs on after 20 s fails the test and is stopped.
    Status finish() {
        EXPECT_TRUE(eventually([this] { return m_done.load(); }));
        (void)stop_current_recording();
        m_thread.join();
        return m_result;
    }
    // Drags a region on the first synthetic monitor.
    void pick(Point from, Point to) {
        ASSERT_TRUE(eventually([] { return test_picker_open(); }));
        ASSERT_TRUE(test_picker_down(from));
        ASSERT_TRUE(test_picker_move(to));
        ASSERT_TRUE(test_picker_up(to));
    }
    std::vector<std::string> bar_modes() const {
        std::vector<std::string> out;
        for (const auto& e : m_fw.events_named("bar"))
            out.push_back(e.payload.is_object() ? e.payload["mode"].get<std::string>() : "null");
        return out;
    }
    std::vector<Json> bars_of(const std::string& mode) const {
        std::vector<Json> out;
        for (const auto& e : m_fw.events_named("bar"))
            if (e.payload.is_object() && e.payload["mode"] == mode) out.push_back(e.payload);
        return out;
    }
    bool bar_shows(const std::string& mode) const { return !bars_of(mode).empty(); }

    StoppingFramework m_fw;
    fs::path m_pictures;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    Status m_result;
};

TEST_F(SessionTest, RecordsARegionPausesAndSavesIntoTheLibrary) {
    start();
    pick({100, 100}, {259, 219});
    ASSERT_TRUE(eventually([&] { return bar_shows("rec"); }));
    EXPECT_EQ(last_capture_rect(), (Rect{100, 100, 260, 220}));  // both ends count
    const auto wall0 = std::chrono::steady_clock::now();
    push_test_click(100, 50);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(pause_current_recording());
    send_current_rec_bar_state();
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(resume_current_recording());
    send_current_rec_bar_state();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(stop_current_recording());
    const auto wall = std::chrono::steady_clock::now() - wall0;
    ASSERT_TRUE(finish()) << m_result.error();

    // Bar: cleared, prep, rec, paused rec, resumed rec, saving, video, in that order.
    const auto modes = bar_modes();
    ASSERT_GE(modes.size(), 6u);
    EXPECT_EQ(modes.front(), "null");
    EXPECT_EQ(modes[1], "prep");
    EXPECT_EQ(modes[modes.size() - 2], "saving");
    EXPECT_EQ(modes.back(), "video");
    const auto recs = bars_of("rec");
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[0]["paused"], false);
    EXPECT_EQ(recs[0]["warn"], Json::array());
    EXPECT_LT(recs[0]["ms"].get<std::int64_t>(), 200);
    EXPECT_EQ(recs[1]["paused"], true);
    EXPECT_GE(recs[1]["ms"].get<std::int64_t>(), 250);
    EXPECT_EQ(recs[2]["paused"], false);
    EXPECT_GE(recs[2]["ms"].get<std::int64_t>(), recs[1]["ms"].get<std::int64_t>());

    // The library item, "lib-add", "video" and last_video agree; the pause is not in the file.
    const auto video = last_video();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->kind, "video");
    EXPECT_EQ(video->w, 160);
    EXPECT_EQ(video->h, 120);
    const auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
    EXPECT_GE(video->ms, 450);
    EXPECT_LT(video->ms, wall_ms - 250);
    EXPECT_EQ(bars_of("video").back(), (Json{{"copied", false}, {"mode", "video"}, {"ms", video->ms}}));
    const auto adds = m_fw.events_named("lib-add");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].payload["id"], video->id);
    EXPECT_EQ(m_fw.events_named("rec-end").size(), 1u);
    EXPECT_FALSE(current_recording());

    // A plain MP4 in the capture folder with picture and sound; nothing left in "rec".
    const auto files = files_in(m_pictures);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".mp4");
    EXPECT_EQ(fs::path(video->path), files[0]);
    const Json streams = test::probe_streams(files[0]);
    ASSERT_EQ(streams["streams"].size(), 2u) << streams.dump();
    EXPECT_TRUE(files_in(rec_dir()).empty());

    // The frames show the test pattern; soon after the click its ring is centred at (100, 50):
    // 14 px to its right the outline is nearly the ring colour (red 255, blue 26) where the
    // pattern there is green (0xFF28B43C).
    auto reader = platform::open_video_reader(files[0]);
    ASSERT_TRUE(reader) << reader.error();
    int with_ring = 0, frames = 0;
    for (;;) {
        auto frame = (*reader)->read_video_frame();
        ASSERT_TRUE(frame) << frame.error();
        if (!frame->has_value()) break;
        const auto& px = **frame;
        const auto pixel = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * 160 + x) * 4]; };
        if (frames++ == 0) {
            EXPECT_NEAR(pixel(40, 100)[0], 0xD2, 12);   // bottom-left quarter 0xFF1E5AD2
            EXPECT_NEAR(pixel(150, 100)[2], 0x80, 12);  // bottom-right grey
        }
        if (pixel(114, 50)[2] > 200 && pixel(114, 50)[1] < 220) ++with_ring;
    }
    EXPECT_GE(frames, 15);
    EXPECT_GE(with_ring, 3);   // the ring lives half a second
    EXPECT_LE(with_ring, 17);
}

// The start-up scan, kept busy by a crowded rec folder, runs while a recording starts, probes,
// writes and saves: every file of the recording is locked from its creation, so the scan
// leaves them all alone.
TEST_F(SessionTest, ARecordingStartedWhileTheStartUpScanRunsFinishesNormally) {
    set_app({{"sysAudio", false}, {"clicks", false}});
    const fs::path rec = rec_dir();
    for (int i = 0; i < 3000; ++i) test::write_file(rec / ("old-" + std::to_string(i) + ".part.probe.mp4"), "p");
    for (int i = 0; i < 100; ++i) test::write_file(rec / ("old-" + std::to_string(i) + ".part.mp4"), "");
    // Real recordings to rescue keep the scan busy for a good while.
    test::make_recording(rec / "model.mp4", 30, false, 160, 120);
    for (int i = 0; i < 40; ++i) fs::copy_file(rec / "model.mp4", rec / ("old-rescue-" + std::to_string(i) + ".part.mp4"));
    fs::remove(rec / "model.mp4");
    // The scan's first rescue waits until the recording has published itself, so the rest of
    // the scan overlaps the recording's reservation, probe and first frames on any machine.
    HoldingFramework scan_fw;
    std::thread scan([&] { recover_recordings_in(rec, " recovered", &scan_fw); });
    start();
    pick({100, 100}, {259, 219});
    ASSERT_TRUE(eventually([&] { return bar_shows("prep"); }));
    scan_fw.release();
    ASSERT_TRUE(eventually([&] { return bar_shows("rec"); }));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(stop_current_recording());
    const Status done = finish();
    scan.join();
    EXPECT_TRUE(scan_fw.held()) << "the scan reached its first rescue";
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(bar_shows("video"));
    std::vector<fs::path> recorded;
    for (const auto& f : files_in(m_pictures))
        if (f.filename().string().find(" recovered") == std::string::npos) recorded.push_back(f);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(fs::path(last_video()->path), recorded[0]);
    EXPECT_GE(test::probe_streams(recorded[0])["streams"].size(), 1u);
    EXPECT_EQ(files_in(m_pictures).size(), 41u) << "the 40 rescued ones beside it";
    for (const auto& f : files_in(rec)) {
        const std::string name = f.filename().string();
        EXPECT_TRUE(name.starts_with("old-") && name.ends_with(".part.bad")) << name;
        fs::remove(f);
    }
}

TEST_F(SessionTest, StopDuringPrepEndsEmptyAndLeavesNoFile) {
    set_app({{"sysAudio", false}, {"clicks", false}});
    m_fw.stop_on = "prep";
    start();
    pick({100, 100}, {300, 250});
    const Status done = finish();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "empty");
    EXPECT_FALSE(bar_shows("saving"));
    EXPECT_EQ(m_fw.events_named("rec-end").size(), 1u);
    EXPECT_TRUE(m_fw.events_named("lib-add").empty());
    EXPECT_TRUE(files_in(m_pictures).empty());
    EXPECT_TRUE(files_in(rec_dir()).empty());
    EXPECT_FALSE(current_recording());
}

TEST_F(SessionTest, ANarrowRegionFailsSmallAfterPublishing) {
    start();
    pick({100, 100}, {162, 300});  // the picker counts both ends: 63 px
    const Status done = finish();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "small");
    EXPECT_EQ(bar_modes(), (std::vector<std::string>{"null", "prep"}));
    EXPECT_EQ(m_fw.events_named("rec-end").size(), 1u);
    EXPECT_TRUE(files_in(rec_dir()).empty());
}

TEST_F(SessionTest, ACancelledPickSendsNothingFurther) {
    start();
    ASSERT_TRUE(eventually([] { return test_picker_open(); }));
    ASSERT_TRUE(test_picker_esc());
    ASSERT_TRUE(finish());
    EXPECT_EQ(bar_modes(), (std::vector<std::string>{"null"}));
    EXPECT_TRUE(m_fw.events_named("rec-end").empty());
    EXPECT_FALSE(current_recording());
}

TEST_F(SessionTest, WithoutADatabaseTheVideoStaysButTheRecordingFails) {
    set_app({{"sysAudio", false}, {"clicks", false}, {"recKind", "window"}});
    const auto before = last_video();
    start();
    ASSERT_TRUE(eventually([] { return test_picker_open(); }));
    reset_database_for_test();
    // The pointer over the first synthetic window picks it; test mode records its size.
    ASSERT_TRUE(test_picker_up({300, 300}));
    ASSERT_TRUE(eventually([&] { return bar_shows("rec"); }));
    EXPECT_EQ(last_capture_rect(), (Rect{100, 120, 900, 700}));
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(stop_current_recording());
    const Status done = finish();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "CSDL chua mo");
    EXPECT_EQ(files_in(m_pictures).size(), 1u);
    EXPECT_TRUE(m_fw.events_named("lib-add").empty());
    EXPECT_FALSE(bar_shows("video"));
    EXPECT_EQ(last_video(), before);
    EXPECT_EQ(m_fw.events_named("rec-end").size(), 1u);
}

}  // namespace
}  // namespace zav
