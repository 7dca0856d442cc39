// The recording writer's sustained speed on synthetic screen content at 1080p60 and 2160p60:
// BGRA frames in, NV12 conversion, libx264 High (superfast, zerolatency), fragmented MP4 out.
// The same raw frames are piped into the ffmpeg command line with the same settings, so the
// counters compare the two in one run:
//   fps         frames per second of the writer
//   realtime_x  fps / 60 (target: at least 2 at 1080p60)
//   ffmpeg_fps  frames per second of `ffmpeg` on the same frames (target: fps >= ffmpeg_fps)
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench/screen_frames.h"
#include "record/encoding_params.h"
#include "record/mp4_writer.h"

namespace {
namespace fs = std::filesystem;

constexpr int kFps = 60;
constexpr int kCycle = 8;  // distinct frames, repeated

fs::path bench_dir() {
    static const fs::path dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "zav-writer-bench-XXXXXX").string();
        const char* made = ::mkdtemp(tmpl.data());
        return fs::path(made ? made : tmpl);
    }();
    return dir;
}

// Frames per second of the ffmpeg command line encoding the frames read from a pipe.
double ffmpeg_fps(int w, int h, int frames, const std::vector<std::vector<std::uint8_t>>& cycle) {
    const fs::path out = bench_dir() / "ffmpeg.mp4";
    const std::string cmd = fmt::format(
        "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgra -s {}x{} -r {} -i - -c:v libx264 -preset superfast "
        "-tune zerolatency -profile:v high -bf 0 -g {} -b:v {} -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
        "-color_trc bt709 -color_range tv -movflags frag_keyframe+empty_moov+default_base_moof -f mp4 '{}'",
        w, h, kFps, zav::gop_size(kFps), zav::video_bitrate(w, h, kFps), out.string());
    const auto t0 = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(cmd.c_str(), "w");
    if (!pipe) return 0;
    for (int i = 0; i < frames; ++i) fwrite(cycle[i % kCycle].data(), 1, cycle[i % kCycle].size(), pipe);
    const int rc = ::pclose(pipe);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::error_code ec;
    fs::remove(out, ec);
    return rc == 0 && secs > 0 ? frames / secs : 0;
}

void BM_Writer(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int frames = static_cast<int>(state.range(2));
    const auto cycle = zav::bench::screen_frames(w, h, kCycle);
    const fs::path path = bench_dir() / "writer.part.mp4";
    double total = 0;
    std::int64_t written = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto writer = zav::open_sink_writer(path, w, h, kFps, false, zav::EncoderPath::Cpu);
        if (!writer) {
            state.SkipWithError(writer.error().c_str());
            return;
        }
        for (int i = 0; i < frames; ++i) {
            auto r = zav::write_video_frame(*writer, cycle[i % kCycle].data(), static_cast<std::size_t>(w) * 4, w, h,
                                            i * writer->frame_duration());
            if (!r) {
                state.SkipWithError(r.error().c_str());
                return;
            }
        }
        (void)zav::finalize_writer(*writer);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        written += frames;
    }
    const double fps = total > 0 ? written / total : 0;
    state.counters["fps"] = fps;
    state.counters["realtime_x"] = fps / kFps;
    state.counters["ffmpeg_fps"] = ffmpeg_fps(w, h, frames, cycle);
    state.SetItemsProcessed(written);
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

BENCHMARK(BM_Writer)->Args({1920, 1080, 300})->Args({3840, 2160, 120})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
    return 0;
}
