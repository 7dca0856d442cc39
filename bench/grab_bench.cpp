// Full-screen grabs through the X11 desktop, against a plain memcpy of the same bytes in the
// same run. Needs an X server on $DISPLAY whose screen holds the size, for example
//   Xvfb :150 -screen 0 3840x2160x24 +extension RANDR &  DISPLAY=:150 build/.../grab_bench
// A size larger than the screen is skipped. Target: a grab within 3x of the memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/desktop_model.h"
#include "platform/desktop.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of_memcpy(std::size_t bytes, int reps) {
    std::vector<std::uint8_t> src(bytes, 0x5A), dst(bytes);
    std::memcpy(dst.data(), src.data(), bytes);  // both buffers are faulted in before timing
    const auto start = Clock::now();
    for (int i = 0; i < reps; ++i) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / reps;
}

void BM_FullScreenGrab(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    if (!std::getenv("DISPLAY")) return state.SkipWithError("no DISPLAY");
    auto desktop = zav::platform::make_x11_desktop();
    const auto mons = desktop->list_monitors();
    zav::Rect screen{};
    for (const auto& m : mons) screen = zav::bounding_union(screen, m.rect);
    if (screen.width() < w || screen.height() < h) return state.SkipWithError("screen smaller than the grab");
    const zav::Rect rect{0, 0, w, h};
    if (auto warm = desktop->grab(rect); !warm) return state.SkipWithError(warm.error().c_str());

    double grab_seconds = 0;
    std::int64_t grabs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto img = desktop->grab(rect);
        benchmark::DoNotOptimize(img);
        grab_seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++grabs;
    }
    const std::size_t bytes = std::size_t(w) * h * 4;
    const double memcpy_seconds = seconds_of_memcpy(bytes, 20);
    state.SetBytesProcessed(grabs * std::int64_t(bytes));
    state.counters["memcpy_ms"] = memcpy_seconds * 1e3;
    state.counters["grab_ms"] = grab_seconds / double(grabs) * 1e3;
    state.counters["ratio_to_memcpy"] = (grab_seconds / double(grabs)) / memcpy_seconds;
}

BENCHMARK(BM_FullScreenGrab)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
