/*
 * Runs run_frame_loop against a real sink writer and a scripted, synthetic or real picture source,
 * then checks the frame count, the last slot, the error text and in some tests the finished file.
 * The fixture calls the loop on the test's own thread, while a second thread raises the stop flag
 * when a time limit passes. A test may hand in its own write function to watch, delay or refuse
 * frames. Counts that depend on the clock are checked as ranges, those set by a scripted call
 * number exactly.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/media.h"
#include "record/session_loop.h"
#include "record/synthetic_frames.h"
#include "record_env.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A picture source at the seam: a solid picture that changes only when told, with an error
// or a vanished window after a number of calls.
class ScriptedSource final : public platform::FrameSource {
public:
    ScriptedSource(std::uint32_t w, std::uint32_t h) : m_w(w), m_h(h) {}
    std::uint32_t width() const override { return m_w; }
    std::uint32_t height() const override { return m_h; }
    Result<bool> next_frame(std::uint8_t* pixels) override {
        ++calls;
        // The write function keeps this flag up during its sleep, so seeing it raised here means a
        // grab happened while a frame was being encoded.
        if (writing && *writing) grabbed_while_writing = true;
        // calls is raised before this check, so numbers count from 1: fail_at = 6 lets five calls
        // through, and the sixth and later ones fail.
        if (fail_at && calls >= fail_at) return fail("mat ket noi (0x00000005)");
        if (!fresh) return false;
        for (std::size_t i = 0; i < std::size_t(m_w) * m_h; ++i) {
            pixels[i * 4 + 0] = 40;
            pixels[i * 4 + 1] = 160;
            pixels[i * 4 + 2] = 220;
            pixels[i * 4 + 3] = 255;
        }
        return true;
    }
    // Reads the grab count without raising it: with gone_at = 4 the target is there until the
    // fourth grab has been made and gone from then on.
    bool target_gone() override { return gone_at && calls >= gone_at; }

    int calls = 0;
    int fail_at = 0;  // 0: never
    int gone_at = 0;  // 0: never
    bool fresh = true;
    const std::atomic<bool>* writing = nullptr;  // set by a fake encoder while it works
    std::atomic<bool> grabbed_while_writing{false};

private:
    std::uint32_t m_w, m_h;
};

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::record_data_dir();
        platform::init_media();
        m_dir = test::fresh_dir("zav-loop");
        m_recording = std::make_shared<RecordingControl>();
        auto& c = m_recording->clock->clock;
        c.start = c.paused_at = now_ticks();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    using WriteFn = decltype(FrameLoopSetup::write);
    FrameLoopOutcome run(platform::FrameSource& source, RecordingTarget::Kind kind, std::chrono::milliseconds stop_after,
                         fs::path& file, WriteFn write = {}) {
        file = m_dir / "loop.part.mp4";
        // The source needs a size that recording_sizes accepts, as the result is used directly.
        // Writer, loop and buffers must all work from these same sizes.
        const auto sizes = *recording_sizes(source.width(), source.height());
        auto writer = open_sink_writer(file, sizes.out_w, sizes.out_h, 30, false, EncoderPath::Cpu);
        EXPECT_TRUE(writer) << writer.error();
        FrameLoopSetup setup;
        setup.source = &source;
        setup.target.kind = kind;
        setup.sizes = sizes;
        setup.fps = 30;
        setup.write = std::move(write);
        FrameBuffers buffers = make_frame_buffers(source, sizes, false);
        std::atomic<bool> done{false};
        // Looks at done every 2 ms, so a loop that ends early isn't held up for the rest of a 3 s
        // limit.
        std::thread stopper([this, stop_after, &done] {
            const auto end = std::chrono::steady_clock::now() + stop_after;
            while (!done.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
            // Left alone once the loop has ended, which lets tests read a stop flag still false as
            // a loop that ended by itself.
            if (!done.load()) m_recording->stop.store(true);
        });
        AudioCapture audio;
        auto out = run_frame_loop(*m_recording, *writer, audio, setup, buffers);
        // Must come before the join: otherwise the stopper would wait out its limit and raise the
        // stop flag even for a loop that ended early.
        done.store(true);
        stopper.join();
        EXPECT_TRUE(finalize_writer(*writer));
        return out;
    }

    fs::path m_dir;
    RecordingPtr m_recording;
};

std::string log_text() { return test::read_file(data_dir() / "logs" / "app.log"); }

TEST_F(FrameLoopTest, AStaticScreenStillGetsAFramePerSlot) {
    ScriptedSource src(96, 64);
    src.fresh = false;  // nothing ever changes: the buffer keeps its opaque black
    fs::path file;
    const auto out = run(src, RecordingTarget::Kind::Monitor, 400ms, file);
    EXPECT_TRUE(out.error.empty());
    // One frame per slot on the grid (a loaded machine may skip slots, never add any).
    EXPECT_GE(out.frames, 5);
    // last is the number of the last slot, counted from 0, so last + 1 is how many slots the grid
    // reached. 400 ms at 30 fps is 12 slots; the bound of 14 leaves room for a late stop.
    EXPECT_LE(out.frames, out.last + 1);
    EXPECT_LE(out.last + 1, 14);
    const Json s = test::probe_streams(file);
    ASSERT_EQ(s["streams"].size(), 1u);
    EXPECT_EQ(s["streams"][0]["nb_read_frames"], std::to_string(out.frames));
}

// An encoder slower than the slot clock: the next slot is grabbed while a frame is encoded,
// frames reach the encoder in slot order on the slot grid, no slot twice, and the slots that
// passed while it was busy are left out of the time stamps.
TEST_F(FrameLoopTest, ASlowEncoderGetsFramesInSlotOrderAndSkippedSlotsLeaveGaps) {
    ScriptedSource src(96, 64);
    std::atomic<bool> writing{false};
    src.writing = &writing;
    std::vector<std::int64_t> times;
    const std::int64_t interval = frame_interval(30);
    fs::path file;
    const auto out = run(src, RecordingTarget::Kind::Monitor, 900ms, file,
                         [&](const std::uint8_t* px, std::size_t stride, std::int64_t time) -> Result<bool> {
                             EXPECT_EQ(stride, 96u * 4);
                             EXPECT_EQ(px[0], 40);  // the source's picture, not a copy of black
                             writing.store(true);
                             std::this_thread::sleep_for(70ms);  // about two slots
                             writing.store(false);
                             times.push_back(time);
                             return true;
                         });
    EXPECT_TRUE(out.error.empty()) << out.error;
    ASSERT_GE(times.size(), 4u);
    EXPECT_EQ(out.frames, std::int64_t(times.size()));
    // last names a slot, it doesn't count frames: a final frame in slot 6 must carry the time 6 ×
    // 333,333 = 1,999,998.
    EXPECT_EQ(out.last * interval, times.back());
    bool gap = false;
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(times[i] % interval, 0) << i;
        if (i == 0) continue;
        EXPECT_GT(times[i], times[i - 1]) << i;
        // Neighbouring slots are one interval apart. Frames in slots 0 and 2 are 666,666 apart,
        // which shows that slot 1 was passed over.
        if (times[i] - times[i - 1] > interval) gap = true;
    }
    EXPECT_TRUE(gap);
    EXPECT_TRUE(src.grabbed_while_writing.load());
}

TEST_F(FrameLoopTest, AnEncoderErrorEndsTheLoopAfterTheFramesBeforeIt) {
    ScriptedSource src(96, 64);
    int calls = 0;
    fs::path file;
    const auto out = run(src, RecordingTarget::Kind::Monitor, 3s, file,
                         [&](const std::uint8_t*, std::size_t, std::int64_t) -> Result<bool> {
                             // Three writes succeed and the fourth is refused, so calls ends at 4
                             // while frames stays at 3: a refused frame isn't counted, and no
                             // write follows it.
                             if (++calls == 4) return fail("ghi that bai (0x00000001)");
                             return true;
                         });
    EXPECT_EQ(out.error, "ghi that bai (0x00000001)");
    EXPECT_EQ(out.frames, 3);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(m_recording->stop.load());
}

TEST_F(FrameLoopTest, AnErrorStopsTheLoopKeepingWhatWasWritten) {
    ScriptedSource src(96, 64);
    src.fail_at = 6;
    fs::path file;
    const auto out = run(src, RecordingTarget::Kind::Monitor, 3s, file);
    EXPECT_EQ(out.error, "mat ket noi (0x00000005)");
    EXPECT_EQ(out.frames, 5);
    EXPECT_NE(log_text().find("quay: ghi loi, dung lai va giu phan da quay: mat ket noi (0x00000005)"),
              std::string::npos);
    EXPECT_FALSE(m_recording->stop.load());  // it ended by itself, long before the stopper
}

TEST_F(FrameLoopTest, AClosedWindowEndsTheLoopWithoutError) {
    ScriptedSource src(96, 64);
    src.gone_at = 4;
    fs::path file;
    const auto out = run(src, RecordingTarget::Kind::Window, 3s, file);
    EXPECT_TRUE(out.error.empty());
    // The fourth grab still succeeds and counts; the vanished target only keeps the loop from
    // going on to a fifth.
    EXPECT_EQ(out.frames, 4);
    EXPECT_FALSE(m_recording->stop.load());
}

TEST_F(FrameLoopTest, PausedTimeGetsNoFramesAndLeavesNoGap) {
    SyntheticFrameSource src(96, 64);
    std::thread pauser([this] {
        std::this_thread::sleep_for(200ms);
        std::lock_guard lock(m_recording->clock->lock);
        m_recording->clock->clock.pause(now_ticks());
    });
    std::thread resumer([this] {
        std::this_thread::sleep_for(700ms);
        std::lock_guard lock(m_recording->clock->lock);
        m_recording->clock->clock.resume(now_ticks());
    });
    fs::path file;
    // The limit runs in wall time and the pause lies inside it: 0 to 200 ms and 700 to 900 ms are
    // recorded, together 400 ms or 12 slots.
    const auto out = run(src, RecordingTarget::Kind::Synthetic, 900ms, file);
    pauser.join();
    resumer.join();
    // 0.4 s of recording time at 30 fps, whatever the 0.5 s pause.
    EXPECT_TRUE(out.error.empty());
    EXPECT_GE(out.frames, 5);
    EXPECT_LE(out.frames, out.last + 1);
    // Counting the pause would put 900 ms, about 27 slots, on the grid and break this bound.
    EXPECT_LE(out.last + 1, 14);
}

TEST_F(FrameLoopTest, ARealScreenRegionRecordsAtItsEvenSize) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    platform::FrameSourceRequest req;
    // Right and bottom lie just outside the region: 141 − 10 = 131 and 121 − 20 = 101. Both are
    // odd, so the cut to even sizes shows in the file.
    req.rect = {10, 20, 141, 121};  // 131 × 101: recorded at 130 × 100
    auto src = platform::open_frame_source(req);
    ASSERT_TRUE(src) << src.error();
    fs::path file;
    const auto out = run(**src, RecordingTarget::Kind::Monitor, 300ms, file);
    EXPECT_TRUE(out.error.empty()) << out.error;
    EXPECT_GE(out.frames, 3);
    auto reader = platform::open_video_reader(file);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ((*reader)->width(), 130u);
    EXPECT_EQ((*reader)->height(), 100u);
}

}  // namespace
}  // namespace zav
