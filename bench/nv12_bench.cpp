// The NV12 converter per frame at 1080p and 4K, and libyuv's ARGB→NV12 on the same frame as a
// speed anchor (libyuv uses other coefficients; only the time is compared). The counter
// "vs_libyuv" is this converter's time divided by libyuv's. Target: under 1 ms per 1080p frame.
#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>

#include <chrono>
#include <vector>

#include "base/nv12.h"
#include "bench/screen_frames.h"

namespace {

double libyuv_seconds(const std::vector<std::uint8_t>& src, int w, int h, std::vector<std::uint8_t>& out) {
    const int runs = 50;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        libyuv::ARGBToNV12(src.data(), w * 4, out.data(), w, out.data() + static_cast<std::size_t>(w) * h, w, w, h);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

// The whole frame into one packed buffer, as the encoder's frame planes take it.
void to_nv12(const std::vector<std::uint8_t>& src, int w, int h, std::vector<std::uint8_t>& out) {
    const std::size_t sw = static_cast<std::size_t>(w);
    zav::bgra_to_nv12_rows(src.data(), sw * 4, w, zav::Nv12Planes{out.data(), sw, out.data() + sw * h, sw}, 0, h);
}

std::size_t nv12_bytes(int w, int h) { return static_cast<std::size_t>(w) * h * 3 / 2; }

void BM_Nv12(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto src = zav::bench::screen_frame(w, h, 0);
    std::vector<std::uint8_t> out(nv12_bytes(w, h));
    const double anchor = libyuv_seconds(src, w, h, out);
    for (auto _ : state) {
        to_nv12(src, w, h, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int runs = 50;
    for (int i = 0; i < runs; ++i) to_nv12(src, w, h, out);
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
    state.counters["ms_per_frame"] = ours * 1000.0;
    state.counters["libyuv_ms"] = anchor * 1000.0;
    state.counters["vs_libyuv"] = ours / anchor;
    state.SetItemsProcessed(state.iterations());
}

void BM_LibyuvArgbToNv12(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto src = zav::bench::screen_frame(w, h, 0);
    std::vector<std::uint8_t> out(nv12_bytes(w, h));
    for (auto _ : state) {
        libyuv::ARGBToNV12(src.data(), w * 4, out.data(), w, out.data() + static_cast<std::size_t>(w) * h, w, w, h);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Nv12)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvArgbToNv12)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
