/*
 * Tests the small parts a recording is built on: its pausable clock, the slot that publishes the
 * current recording, error texts, encoder numbers and the names and locks of temporary files. Most
 * cases are plain calculations with fixed input. The slot case changes state shared by the process
 * and clears it at the end. The reservation case works on real files in the rec folder and removes
 * them itself.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <thread>

#include "base/error_text.h"
#include "record/encoding_params.h"
#include "record/recording_control.h"
#include "record/recording_files.h"
#include "record_env.h"
#include "support/times.h"

namespace zav {
namespace {

// Clock values are in 100 ns ticks.
constexpr std::int64_t kSecond = 10'000'000;

TEST(RecordingClock, PauseAndResumeKeepTheTimeWithoutGap) {
    RecordingClock c;
    // A start other than zero shows up any mix of absolute ticks and elapsed time.
    c.start = 1000;
    EXPECT_EQ(c.recording_time(1000 + 10 * kSecond), 10 * kSecond);
    EXPECT_TRUE(c.pause(1000 + 10 * kSecond));
    EXPECT_EQ(c.recording_time(1000 + 15 * kSecond), 10 * kSecond);  // frozen while paused
    EXPECT_FALSE(c.pause(1000 + 12 * kSecond));                      // a second pause changes nothing
    EXPECT_EQ(c.paused_at, 1000 + 10 * kSecond);
    EXPECT_TRUE(c.resume(1000 + 15 * kSecond));
    // The pause lasted from 10 s to 15 s. These 5 s are subtracted from then on, so 16 s after the
    // start reads as 11 s.
    EXPECT_EQ(c.paused_total, 5 * kSecond);
    EXPECT_EQ(c.recording_time(1000 + 15 * kSecond), 10 * kSecond);
    EXPECT_EQ(c.recording_time(1000 + 16 * kSecond), 11 * kSecond);
    EXPECT_FALSE(c.resume(1000 + 20 * kSecond));  // resume while running changes nothing
    EXPECT_EQ(c.paused_total, 5 * kSecond);
}

TEST(RecordingSlot, PauseResumeStopReachThePublishedRecording) {
    // With nothing published, pause answers null and stop answers false.
    EXPECT_EQ(pause_current_recording(), nullptr);
    EXPECT_FALSE(stop_current_recording());
    auto rec = std::make_shared<RecordingControl>();
    set_current_recording(rec);
    EXPECT_EQ(pause_current_recording(), rec);
    EXPECT_TRUE(rec->clock->clock.paused);
    EXPECT_EQ(resume_current_recording(), rec);
    EXPECT_FALSE(rec->clock->clock.paused);
    // Stopping only raises a flag on the control; the recording stays published until it is
    // cleared.
    EXPECT_TRUE(stop_current_recording());
    EXPECT_TRUE(rec->stop.load());
    clear_current_recording();
    EXPECT_EQ(current_recording(), nullptr);
}

TEST(NowTicks, GrowsInHundredNanosecondSteps) {
    const auto a = now_ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto d = now_ticks() - a;
    // 20 ms are 200,000 ticks. The upper limit of 2 s allows for a slow machine and still rejects
    // a nanosecond count, which would be at least 20,000,000.
    EXPECT_GE(d, 200'000);
    EXPECT_LT(d, 20'000'000);
}

TEST(ErrorText, MessageAndCodeForms) {
    // Codes are padded to eight upper-case hex digits, and an empty message leaves no leading
    // space.
    EXPECT_EQ(error_text("Access is denied.", 0x80070005u), "Access is denied. (0x80070005)");
    EXPECT_EQ(error_text("", 0xC00D3E8Cu), "(0xC00D3E8C)");
    EXPECT_EQ(error_text("x", 0xabcu), "x (0x00000ABC)");
    EXPECT_EQ(errno_text(ENOENT), "No such file or directory (0x00000002)");
    EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
}

// The rate is 0.12 bit per pixel, held between 2.5 and 60 Mbit/s: 1920 x 1080 x 30 x 0.12 =
// 7,464,960. 640 x 480 at 30 would give 1,105,920 and is raised; 4096 x 4096 at 60 would give
// about 120.8 million and is capped.
TEST(EncodingParams, BitrateTable) {
    struct Case {
        std::uint32_t w, h, fps;
        std::uint64_t rate;
    } cases[] = {
        {1920, 1080, 30, 7'464'960}, {640, 480, 30, 2'500'000}, {3840, 2160, 60, 59'719'680}, {4096, 4096, 60, 60'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(video_bitrate(c.w, c.h, c.fps), c.rate) << c.w << "x" << c.h << "@" << c.fps;
}

// A frame lasts 10,000,000 / fps ticks with the remainder cut, so 60 fps gives 166,666 and not
// 166,667. A GOP covers two seconds of frames.
TEST(EncodingParams, FrameDurationAndGop) {
    EXPECT_EQ(frame_duration(30), 333'333);
    EXPECT_EQ(frame_duration(60), 166'666);
    EXPECT_EQ(gop_size(30), 60);
    EXPECT_EQ(gop_size(60), 120);
}

TEST(RecordingFiles, NamesOfTemporaryAndProbeFiles) {
    const std::tm tm = test::local_tm(2026, 3, 1, 9, 5, 7);
    EXPECT_EQ(temp_recording_name(tm), "20260301-090507.part.mp4");
    EXPECT_EQ(temp_recording_name(tm, 3), "20260301-090507-3.part.mp4");
    // The probe name does not end in ".part.mp4", so the ending alone tells a probe from an
    // unfinished recording.
    EXPECT_EQ(probe_path_for("/d/rec/20260301-090507.part.mp4"), "/d/rec/20260301-090507.part.probe.mp4");
    EXPECT_TRUE(is_unfinished_recording_name("a.part.mp4"));
    EXPECT_TRUE(is_unfinished_recording_name(".part.mp4"));
    EXPECT_FALSE(is_unfinished_recording_name("a.part.bad"));
    EXPECT_TRUE(is_probe_file_name("c.part.probe.mp4"));
    EXPECT_FALSE(is_probe_file_name("probe.mp4"));
    EXPECT_FALSE(is_probe_file_name("a.part.mp4"));
}

// Reserved exclusively and already locked: nobody else can take the file's lock.
TEST(RecordingFiles, TemporaryNamesAreReservedExclusivelyAndLocked) {
    test::record_data_dir();
    std::set<std::filesystem::path> seen;
    // Keeps every lock owner alive through the loop, so that the later reservations meet names
    // still in use.
    std::vector<LockedFile> held;
    for (int i = 0; i < 3; ++i) {
        auto p = reserve_temp_recording_path();
        ASSERT_TRUE(p) << p.error();
        const auto path = p->path();
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(path.parent_path(), rec_dir());
        EXPECT_TRUE(is_unfinished_recording_name(path.filename().string()));
        EXPECT_TRUE(seen.insert(path).second) << path;
        // An flock belongs to the open file, not to the process, so a second open here is refused
        // just as another process would be.
        const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << path;
        ::close(other);
        held.push_back(std::move(*p));
    }
    // Destroying the owners gives up the locks but leaves the files, which the loop below opens
    // and then deletes.
    held.clear();
    for (const auto& p : seen) {
        const int other = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "released with its owner";
        ::close(other);
        std::filesystem::remove(p);
    }
}

}  // namespace
}  // namespace zav
