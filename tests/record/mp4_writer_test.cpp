/*
 * Exercises the recording path end to end: a writer encodes synthetic frames into a fragmented
 * part file, finalizing turns that into the finished MP4, and the results are checked through the
 * project's reader or through ffprobe. Part and final files live in the fixture's directory. The
 * order matters in these tests: a writer is finalized before its file is read back, an empty final
 * file is created before the recording is finalized, and the part file is gone after that. The
 * remaining cases cover refused openings, files without frames, damaged picture data and key frame
 * spacing.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>

#include "platform/media.h"
#include "record/finish_recording.h"
#include "record/mp4_writer.h"
#include "record_env.h"

namespace zav {
namespace {
namespace fs = std::filesystem;

// Colour distance allowed after H.264 and the YUV round trip.
constexpr int kTolerance = 8;

// Expects tightly packed top-down rows of w * 4 bytes, each pixel in blue, green, red, alpha
// order. The expected colour carries blue in its low byte, so 0xFFDC2828 means blue 40, green 40,
// red 220. Alpha is not compared. Nothing checks x and y against the buffer, so callers establish
// the frame size first.
void expect_near_pixel(const std::vector<std::uint8_t>& px, int w, int x, int y, std::uint32_t bgra) {
    const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
    EXPECT_NEAR(p[0], bgra & 0xFF, kTolerance) << "blue at " << x << "," << y;
    EXPECT_NEAR(p[1], (bgra >> 8) & 0xFF, kTolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(p[2], (bgra >> 16) & 0xFF, kTolerance) << "red at " << x << "," << y;
}

class Mp4WriterTest : public test::RecordDirTest {
protected:
    Mp4WriterTest() : RecordDirTest("zav-writer") {}
};

TEST_F(Mp4WriterTest, ThirtyFramesWithAudioBecomeAPlainMp4ThatProbesRight) {
    const fs::path part = dir / "a.part.mp4", final_path = dir / "a.mp4";
    test::make_recording(part, 30, true);
    // Read now because finalizing removes the part file.
    const std::string fragmented = test::read_file(part);
    EXPECT_NE(fragmented.find("moof"), std::string::npos) << "the recording is written in fragments";

    test::write_file(final_path, "");  // reserved, as output_file_path leaves it
    ASSERT_TRUE(finalize_recording(part, final_path));
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(fs::path(final_path.string() + ".tmp")));
    EXPECT_EQ(test::read_file(final_path).find("moof"), std::string::npos) << "the finished file is a plain MP4";

    const Json probe = test::probe_streams(final_path);
    ASSERT_TRUE(probe.contains("streams")) << probe.dump();
    ASSERT_EQ(probe["streams"].size(), 2u) << probe.dump();
    // The streams may come in either order, so each is picked by its type instead of its index.
    const Json& v = probe["streams"][0]["codec_type"] == "video" ? probe["streams"][0] : probe["streams"][1];
    const Json& a = probe["streams"][0]["codec_type"] == "audio" ? probe["streams"][0] : probe["streams"][1];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(v["has_b_frames"], 0);
    // The probe gives this count and the sample rate as strings, while channels and has_b_frames
    // are numbers; the literals have to match those JSON types.
    EXPECT_EQ(v["nb_read_frames"], "30");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], 2);
    EXPECT_EQ(test::decode_errors(final_path), "");
}

TEST_F(Mp4WriterTest, ReaderGivesTopDownFramesSizeAndDuration) {
    const fs::path part = dir / "b.part.mp4";
    test::make_recording(part, 45, false, 320, 240);
    // The part file has to come first: the second round finalizes it, which consumes it. The
    // reader of the first round is already destroyed by then, as it is scoped to the loop body.
    for (const fs::path& p : {part, dir / "b.mp4"}) {
        if (p != part) {
            test::write_file(p, "");
            ASSERT_TRUE(finalize_recording(part, p));
        }
        auto reader = platform::open_video_reader(p);
        ASSERT_TRUE(reader) << reader.error();
        EXPECT_EQ((*reader)->width(), 320u);
        EXPECT_EQ((*reader)->height(), 240u);
        // 45 frames lasting 1500 ms is 30 frames per second, about 33.3 ms each, so the 40 ms
        // margin allows an error of one frame but not of two.
        EXPECT_NEAR(static_cast<double>((*reader)->duration_ms()), 1500.0, 40.0) << p;
        auto frame = (*reader)->read_video_frame();
        ASSERT_TRUE(frame) << frame.error();
        ASSERT_TRUE(frame->has_value());
        ASSERT_EQ((*frame)->size(), 320u * 240u * 4u);
        expect_near_pixel(**frame, 320, 200, 10, 0xFFDC2828u);   // top half
        expect_near_pixel(**frame, 320, 200, 230, 0xFF1E5AD2u);  // bottom half
        // Starts at 1 because the frame checked above was already taken from the reader.
        int count = 1;
        while (true) {
            auto next = (*reader)->read_video_frame();
            // A read has three outcomes: an error, a frame, or a success holding no value, which
            // marks the end of the stream. The loop must test for the error before it looks at the
            // value.
            ASSERT_TRUE(next) << next.error();
            if (!next->has_value()) break;
            ASSERT_EQ((*next)->size(), 320u * 240u * 4u);
            ++count;
        }
        EXPECT_EQ(count, 45) << p;
    }
}

TEST_F(Mp4WriterTest, WriterWithoutAudioIgnoresAudioAndSmallFramesArePadded) {
    const fs::path part = dir / "c.part.mp4";
    auto w = open_sink_writer(part, 64, 64, 30, false, EncoderPath::Cpu);
    ASSERT_TRUE(w) << w.error();
    std::vector<std::int16_t> pcm(9600, 1000);
    // Samples given to a writer opened without audio are accepted and dropped: the call succeeds,
    // and the probe at the end of the test finds a single stream.
    EXPECT_TRUE(write_audio_samples(*w, pcm.data(), pcm.size(), 0));
    auto small = test::test_frame(32, 32, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);  // white, a quarter of the picture
    // The stride is that of the small source, 32 * 4 = 128 bytes, not that of the 64-pixel-wide
    // output.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(write_video_frame(*w, small.data(), 32 * 4, 32, 32, i * w->frame_duration()));
    ASSERT_TRUE(finalize_writer(*w));
    EXPECT_FALSE(write_video_frame(*w, small.data(), 32 * 4, 32, 32, 4 * 333333)) << "no write after the end";

    auto reader = platform::open_video_reader(part);
    ASSERT_TRUE(reader) << reader.error();
    auto frame = (*reader)->read_video_frame();
    ASSERT_TRUE(frame && frame->has_value());
    // The small picture sits in the top-left corner, so (4, 4) is inside its 32x32 area, while
    // (60, 60) falls in the padding, which is black.
    expect_near_pixel(**frame, 64, 4, 4, 0xFFFFFFFFu);
    expect_near_pixel(**frame, 64, 60, 60, 0xFF000000u);
    EXPECT_EQ(test::probe_streams(part)["streams"].size(), 1u);
}

TEST_F(Mp4WriterTest, OpenRefusesOddSizesAndAFileHeldByAnotherWriter) {
    // The width of 101 is the odd one here; yuv420p stores colour at half resolution in both
    // directions. The next call has valid sizes and is refused for its frame rate of 0.
    EXPECT_FALSE(open_sink_writer(dir / "odd.part.mp4", 101, 100, 30, false, EncoderPath::Cpu));
    EXPECT_FALSE(open_sink_writer(dir / "zero.part.mp4", 64, 64, 0, false, EncoderPath::Cpu));
    // This writer must stay open until the end of the test, since it is what holds the file
    // against the second writer and the flock below.
    auto first = open_sink_writer(dir / "d.part.mp4", 64, 64, 30, false, EncoderPath::Cpu);
    ASSERT_TRUE(first) << first.error();
    auto second = open_sink_writer(dir / "d.part.mp4", 64, 64, 30, false, EncoderPath::Cpu);
    EXPECT_FALSE(second);
    // The lock is visible to any other opener, which is what the recovery relies on.
    const int fd = ::open((dir / "d.part.mp4").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description, so a fresh open conflicts even inside the same
    // process. LOCK_NB makes the call fail at once instead of waiting for the writer.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(Mp4WriterTest, GpuPathFailsFastWithoutARenderNode) {
    // With a render node present the GPU path might open, and the refusal below could not be
    // expected.
    if (fs::exists("/dev/dri")) GTEST_SKIP() << "this machine has a render node";
    auto w = open_sink_writer(dir / "g.part.mp4", 64, 64, 30, false, EncoderPath::Gpu);
    ASSERT_FALSE(w);
    // The error text has to carry a hexadecimal code in parentheses, not just a message.
    EXPECT_NE(w.error().find("(0x"), std::string::npos) << w.error();
}

TEST_F(Mp4WriterTest, ReaderRefusesEmptyAndNonVideoFiles) {
    test::write_file(dir / "empty.mp4", "");
    EXPECT_FALSE(platform::open_video_reader(dir / "empty.mp4"));
    test::write_file(dir / "junk.mp4", std::string(5000, 'x'));
    EXPECT_FALSE(platform::open_video_reader(dir / "junk.mp4"));
    EXPECT_FALSE(platform::open_video_reader(dir / "missing.mp4"));
    // A missing file counts as having no frame; it is not reported as a separate error.
    EXPECT_TRUE(video_has_no_frame(dir / "missing.mp4"));
}

TEST_F(Mp4WriterTest, FileWithAVideoStreamAndNoSamplesHasNoFrame) {
    const fs::path part = dir / "none.part.mp4";
    auto w = open_sink_writer(part, 64, 64, 30, true, EncoderPath::Cpu);
    ASSERT_TRUE(w) << w.error();
    ASSERT_TRUE(finalize_writer(*w));
    EXPECT_TRUE(video_has_no_frame(part));
    test::write_file(dir / "none.mp4", "");
    // Nothing to remux: the fragmented file itself is kept as the final file.
    ASSERT_TRUE(finalize_recording(part, dir / "none.mp4"));
    // The reserved file was empty, so a size above zero shows that the part file's content took
    // its place.
    EXPECT_GT(fs::file_size(dir / "none.mp4"), 0u);
}

TEST_F(Mp4WriterTest, CorruptedFileNeverGivesAFrameOfTheWrongSize) {
    const fs::path part = dir / "e.part.mp4";
    test::make_recording(part, 40, false, 128, 96);
    std::string bytes = test::read_file(part);
    // Damage the middle of the picture data: the reader may skip or fail, never overrun.
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 2000 && i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
    test::write_file(dir / "e-bad.mp4", bytes);
    auto reader = platform::open_video_reader(dir / "e-bad.mp4");
    // The damage lies in the samples, past every header: the file still opens with its own size.
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ((*reader)->width(), 128u);
    EXPECT_EQ((*reader)->height(), 96u);
    int frames = 0;
    bool failed = false;
    // The bound is well above the 40 frames written, so a reader that never reported an end would
    // still leave the loop and then fail the upper limit on the count.
    for (int i = 0; i < 100; ++i) {
        auto f = (*reader)->read_video_frame();
        if (!f) {
            failed = true;
            break;
        }
        if (!f->has_value()) break;
        ASSERT_EQ((*f)->size(), 128u * 96u * 4u);
        ++frames;
    }
    // Either a read error or the end; the undamaged start decodes in both cases.
    EXPECT_GT(frames, 0) << (failed ? "ended on a read error" : "ended at the end of the stream");
    EXPECT_LE(frames, 40);
}

// Key frame times (seconds) of the first video stream, from ffprobe's packet flags.
std::vector<double> key_frame_times(const fs::path& p) {
    // Each packet becomes a line of time and flags. Error output is discarded, so a failed probe
    // yields an empty list, which callers notice by checking the number of key frames.
    const std::string out = test::run_command("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 " +
                                              test::shell_quote(p.string()) + " 2>/dev/null");
    std::vector<double> keys;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        // A line such as "2.000000,K__" has K after the comma and adds 2.0; a line without a comma
        // or without that flag is passed over.
        if (comma != std::string::npos && line.find('K', comma) != std::string::npos) keys.push_back(std::stod(line.substr(0, comma)));
    }
    return keys;
}

TEST_F(Mp4WriterTest, KeyFramesFollowTheSlotClockWhenSlotsAreSkipped) {
    // 30 fps slots of which only every third gets a frame (a loop that cannot keep up): key
    // frames still come every two seconds of recording, not every 60 written frames (6 s).
    const fs::path part = dir / "k.part.mp4";
    auto w = open_sink_writer(part, 64, 64, 30, false, EncoderPath::Cpu);
    ASSERT_TRUE(w) << w.error();
    const auto px = test::test_frame(64, 64, 0);  // a still picture: no scene cut adds a key frame
    // Slots 0, 3, ... 207 give 70 frames over 7 seconds. Two seconds is 60 slots, a multiple of 3,
    // so a frame falls exactly on slots 0, 60, 120 and 180.
    for (int slot = 0; slot < 30 * 7; slot += 3) {
        ASSERT_TRUE(write_video_frame(*w, px.data(), 64 * 4, 64, 64, slot * w->frame_duration()));
    }
    ASSERT_TRUE(finalize_writer(*w));
    const auto keys = key_frame_times(part);
    // Key frames at 0, 2, 4 and 6 seconds make four. Counting written frames instead would give
    // two, at 0 and 6 seconds.
    ASSERT_EQ(keys.size(), 4u) << ::testing::PrintToString(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_NEAR(keys[i], 2.0 * static_cast<double>(i), 1e-3) << i;
}

}  // namespace
}  // namespace zav
