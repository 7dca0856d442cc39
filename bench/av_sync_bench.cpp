// Audio-to-video offset of a recording: a white flash and a 1 kHz tone burst are written for the
// same instants (0 s and 1 s) through the recording writer, and the same raw pictures and sound
// are encoded by the ffmpeg command line (libx264 + its AAC encoder into MP4), in one run. Both
// files are decoded back with ffmpeg as a player presents them (edit lists applied) and the
// offset is the tone's onset minus the flash's first frame. Counters:
//   offset_ms         worst offset of the writer's finished file (target: under 5 ms)
//   part_offset_ms    the same for the fragmented file a crash would leave
//   ffmpeg_offset_ms  worst offset of the ffmpeg command line's file
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "record/encoding_params.h"
#include "record/finish_recording.h"
#include "record/mp4_writer.h"

namespace {
namespace fs = std::filesystem;

constexpr int kFps = 30, kW = 320, kH = 240, kFrames = 75;
constexpr int kRate = 48'000, kBurst = 4'800;
constexpr int kMarks[] = {0, 1};  // seconds

fs::path bench_dir() {
    static const fs::path dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "zav-sync-bench-XXXXXX").string();
        const char* made = ::mkdtemp(tmpl.data());
        return fs::path(made ? made : tmpl);
    }();
    return dir;
}

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

std::int16_t sample_at(std::int64_t i) {
    for (const int s : kMarks)
        if (i >= std::int64_t{s} * kRate && i < std::int64_t{s} * kRate + kBurst)
            return static_cast<std::int16_t>(std::sin(static_cast<double>(i) * 1000.0 * 2 * M_PI / kRate) * 12000);
    return 0;
}

std::vector<std::uint8_t> picture(int frame) {
    bool flash = false;
    for (const int s : kMarks) flash = flash || (frame >= s * kFps && frame < s * kFps + 3);
    return std::vector<std::uint8_t>(static_cast<std::size_t>(kW) * kH * 4, flash ? 255 : 32);
}

// The writer, fed as a recording feeds it: pictures on their slots, sound 0.3 s behind.
bool write_ours(const fs::path& part) {
    auto w = zav::open_sink_writer(part, kW, kH, kFps, true, zav::EncoderPath::Cpu);
    if (!w) return false;
    std::vector<std::int16_t> pcm;
    std::int64_t written = 0;
    auto feed_to = [&](std::int64_t target) {
        while (written < target) {
            const std::int64_t n = std::min<std::int64_t>(target - written, kRate / 10);
            pcm.resize(static_cast<std::size_t>(n) * 2);
            for (std::int64_t k = 0; k < n; ++k) pcm[2 * k] = pcm[2 * k + 1] = sample_at(written + k);
            if (!zav::write_audio_samples(*w, pcm.data(), pcm.size(), written)) return false;
            written += n;
        }
        return true;
    };
    for (int i = 0; i < kFrames; ++i) {
        const auto px = picture(i);
        const std::int64_t t = i * w->frame_duration();
        if (!zav::write_video_frame(*w, px.data(), kW * 4, kW, kH, t)) return false;
        if (!feed_to(std::max<std::int64_t>(0, (t - 3'000'000) * kRate / zav::kTicksPerSecond))) return false;
    }
    if (!feed_to(kFrames * w->frame_duration() * kRate / zav::kTicksPerSecond)) return false;
    return static_cast<bool>(zav::finalize_writer(*w));
}

bool write_ffmpeg(const fs::path& out) {
    const fs::path vraw = bench_dir() / "v.raw", araw = bench_dir() / "a.raw";
    {
        std::ofstream v(vraw, std::ios::binary);
        for (int i = 0; i < kFrames; ++i) {
            const auto px = picture(i);
            v.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
        }
        std::ofstream a(araw, std::ios::binary);
        for (std::int64_t i = 0; i < std::int64_t{kFrames} * kRate / kFps; ++i) {
            const std::int16_t s[2] = {sample_at(i), sample_at(i)};
            a.write(reinterpret_cast<const char*>(s), sizeof s);
        }
    }
    run(fmt::format("ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgra -s {}x{} -r {} -i '{}' -f s16le -ar {} -ac 2 "
                    "-i '{}' -c:v libx264 -preset superfast -tune zerolatency -bf 0 -pix_fmt yuv420p -c:a aac -b:a 160k "
                    "'{}' 2>&1",
                    kW, kH, kFps, vraw.string(), kRate, araw.string(), out.string()));
    return fs::exists(out);
}

double first_time(const fs::path& p, const char* stream) {
    std::istringstream in(run(fmt::format("ffprobe -v error -select_streams {} -show_entries frame=pts_time "
                                          "-read_intervals %+#8 -of csv=p=0 '{}' 2>/dev/null",
                                          stream, p.string())));
    double t = NAN;
    in >> t;
    return t;
}

// Largest |tone onset − flash| over the marks, in ms; NAN when a mark is not found.
double worst_offset_ms(const fs::path& p) {
    const std::string pcm = run(fmt::format("ffmpeg -v error -nostdin -i '{}' -map 0:a:0 -ac 1 -f s16le - 2>/dev/null", p.string()));
    const std::string pix = run(fmt::format("ffmpeg -v error -nostdin -i '{}' -map 0:v:0 -fps_mode passthrough "
                                            "-vf scale=8:8 -pix_fmt gray -f rawvideo - 2>/dev/null",
                                            p.string()));
    const double a0 = first_time(p, "a:0"), v0 = first_time(p, "v:0");
    std::vector<double> tones, flashes;
    const auto* s = reinterpret_cast<const std::int16_t*>(pcm.data());
    std::size_t quiet = kRate;
    for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
        if (std::abs(s[i]) > 6000) {
            if (quiet >= kRate / 4) tones.push_back(a0 + static_cast<double>(i) / kRate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    bool was = false;
    for (std::size_t f = 0; (f + 1) * 64 <= pix.size(); ++f) {
        int sum = 0;
        for (int k = 0; k < 64; ++k) sum += static_cast<unsigned char>(pix[f * 64 + k]);
        const bool bright = sum / 64 > 128;
        if (bright && !was) flashes.push_back(v0 + static_cast<double>(f) / kFps);
        was = bright;
    }
    if (tones.size() != std::size(kMarks) || flashes.size() != std::size(kMarks)) return NAN;
    double worst = 0;
    for (std::size_t k = 0; k < tones.size(); ++k) worst = std::max(worst, std::abs(tones[k] - flashes[k]) * 1000.0);
    return worst;
}

void BM_AvOffset(benchmark::State& state) {
    const fs::path part = bench_dir() / "ours.part.mp4", part_copy = bench_dir() / "ours-part.mp4";
    const fs::path ours = bench_dir() / "ours.mp4", theirs = bench_dir() / "ffmpeg.mp4";
    double offset = NAN, part_offset = NAN, ffmpeg_offset = NAN;
    for (auto _ : state) {
        std::error_code ec;
        for (const auto& p : {part, part_copy, ours, theirs}) fs::remove(p, ec);
        if (!write_ours(part)) {
            state.SkipWithError("the writer failed");
            return;
        }
        fs::copy_file(part, part_copy, ec);
        std::ofstream(ours).flush();
        if (!zav::finalize_recording(part, ours)) {
            state.SkipWithError("the remux failed");
            return;
        }
        if (!write_ffmpeg(theirs)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        offset = worst_offset_ms(ours);
        part_offset = worst_offset_ms(part_copy);
        ffmpeg_offset = worst_offset_ms(theirs);
    }
    state.counters["offset_ms"] = offset;
    state.counters["part_offset_ms"] = part_offset;
    state.counters["ffmpeg_offset_ms"] = ffmpeg_offset;
}
BENCHMARK(BM_AvOffset)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
