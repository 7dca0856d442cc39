// Sound and picture on one time line: a tone burst and a white flash written for the same
// instant must be presented together, in the fragmented recording and in the finished file.
// The files are read back with the ffmpeg tools, as a player would present them (edit lists
// applied).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "record/encoding_params.h"
#include "record/finish_recording.h"
#include "record/mp4_writer.h"
#include "record_env.h"

namespace zav {
namespace {
namespace fs = std::filesystem;

constexpr int kFps = 30;
constexpr int kW = 160, kH = 120;
constexpr int kFrames = 75;                // 2.5 s
constexpr std::int64_t kFlashes[] = {0, 1};  // seconds at which a flash and a burst start
constexpr std::int64_t kBurstFrames = 4800;  // 0.1 s of tone
constexpr double kFlashSeconds = 0.1;

std::int16_t sample_at(std::int64_t i) {
    for (const std::int64_t s : kFlashes) {
        const std::int64_t start = s * kAudioRate;
        if (i >= start && i < start + kBurstFrames) return static_cast<std::int16_t>(std::sin(i * 1000.0 * 2 * M_PI / kAudioRate) * 12000);
    }
    return 0;
}

bool flash_at(int frame) {
    for (const std::int64_t s : kFlashes) {
        const double t = static_cast<double>(frame) / kFps;
        if (t >= static_cast<double>(s) && t < static_cast<double>(s) + kFlashSeconds) return true;
    }
    return false;
}

// Written the way a recording writes: each picture on its slot, the sound 0.3 s behind the
// picture clock in pieces of at most 0.1 s, and the rest of the sound up to the picture's end.
void write_synced_recording(const fs::path& path) {
    auto w = open_sink_writer(path, kW, kH, kFps, true, EncoderPath::Cpu);
    ASSERT_TRUE(w) << w.error();
    std::vector<std::int16_t> pcm;
    std::int64_t written = 0;
    auto feed_to = [&](std::int64_t target) {
        while (written < target) {
            const std::int64_t n = std::min<std::int64_t>(target - written, kAudioRate / 10);
            pcm.resize(static_cast<std::size_t>(n) * 2);
            for (std::int64_t k = 0; k < n; ++k) pcm[2 * k] = pcm[2 * k + 1] = sample_at(written + k);
            ASSERT_TRUE(write_audio_samples(*w, pcm.data(), pcm.size(), written));
            written += n;
        }
    };
    for (int i = 0; i < kFrames; ++i) {
        const std::uint32_t colour = flash_at(i) ? 0xFFFFFFFFu : 0xFF202020u;
        const auto px = test::test_frame(kW, kH, i, colour, colour);
        const std::int64_t t = i * w->frame_duration();
        ASSERT_TRUE(write_video_frame(*w, px.data(), kW * 4, kW, kH, t));
        feed_to(std::max<std::int64_t>(0, (t - 3'000'000) * kAudioRate / kTicksPerSecond));
    }
    feed_to(kFrames * w->frame_duration() * kAudioRate / kTicksPerSecond);
    ASSERT_TRUE(finalize_writer(*w));
}

// The first presented time of a stream, in seconds, as ffprobe reports its first decoded frame.
double first_frame_time(const fs::path& p, const char* stream) {
    const std::string out = test::run_command(std::string("ffprobe -v error -select_streams ") + stream +
                                              " -show_entries frame=pts_time -read_intervals %+#8 -of csv=p=0 " +
                                              test::shell_quote(p.string()) + " 2>/dev/null");
    std::istringstream in(out);
    double t = NAN;
    in >> t;
    return t;
}

// Onset times (seconds) of the tone bursts: where the decoded level first rises past half the
// burst's amplitude after a quiet stretch.
std::vector<double> burst_onsets(const fs::path& p) {
    const std::string raw = test::run_command("ffmpeg -v error -nostdin -i " + test::shell_quote(p.string()) +
                                              " -map 0:a:0 -ac 1 -f s16le - 2>/dev/null");
    const double start = first_frame_time(p, "a:0");
    std::vector<double> out;
    const auto* s = reinterpret_cast<const std::int16_t*>(raw.data());
    const std::size_t n = raw.size() / 2;
    std::size_t quiet = kAudioRate;  // the start counts as after a quiet stretch
    for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(s[i]) > 6000) {
            if (quiet >= kAudioRate / 4) out.push_back(start + static_cast<double>(i) / kAudioRate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

// Times (seconds) of the first frame of each run of bright frames.
std::vector<double> flash_onsets(const fs::path& p) {
    const std::string raw = test::run_command("ffmpeg -v error -nostdin -i " + test::shell_quote(p.string()) +
                                              " -map 0:v:0 -fps_mode passthrough -vf scale=8:8 -pix_fmt gray -f rawvideo - 2>/dev/null");
    const double start = first_frame_time(p, "v:0");
    std::vector<double> out;
    bool was_bright = false;
    for (std::size_t f = 0; (f + 1) * 64 <= raw.size(); ++f) {
        int sum = 0;
        for (int k = 0; k < 64; ++k) sum += static_cast<unsigned char>(raw[f * 64 + k]);
        const bool bright = sum / 64 > 128;
        if (bright && !was_bright) out.push_back(start + static_cast<double>(f) / kFps);
        was_bright = bright;
    }
    return out;
}

class AvSyncTest : public test::RecordDirTest {
protected:
    AvSyncTest() : RecordDirTest("zav-sync") {}
};

TEST_F(AvSyncTest, ToneAndFlashWrittenTogetherPlayTogether) {
    const fs::path part = dir / "s.part.mp4", final_path = dir / "s.mp4";
    write_synced_recording(part);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path part_copy = dir / "s-copy.mp4";
    fs::copy_file(part, part_copy);
    test::write_file(final_path, "");
    ASSERT_TRUE(finalize_recording(part, final_path));
    // The library keeps the picture's length, though the sound track runs a little longer.
    auto item = store_video_item(final_path, 0);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->ms, kFrames * 1000 / kFps);

    for (const fs::path& p : {part_copy, final_path}) {
        SCOPED_TRACE(p.filename().string());
        const auto tones = burst_onsets(p);
        const auto flashes = flash_onsets(p);
        ASSERT_EQ(tones.size(), 2u);
        ASSERT_EQ(flashes.size(), 2u);
        // The sample written at position 0 plays at time 0, beside the first picture.
        EXPECT_NEAR(flashes[0], 0.0, 1e-3);
        EXPECT_NEAR(tones[0], 0.0, 1e-3);
        for (int k = 0; k < 2; ++k) {
            const double offset_ms = (tones[k] - flashes[k]) * 1000.0;
            std::printf("[ sync     ] %s: audio - video at %llds = %+.2f ms\n", p.filename().c_str(),
                        static_cast<long long>(kFlashes[k]), offset_ms);
            EXPECT_LT(std::abs(offset_ms), 5.0) << "burst " << k;
        }
    }
}

}  // namespace
}  // namespace zav
