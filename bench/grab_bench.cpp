// Full-screen grabs through the X11 desktop, against a plain memcpy of the same bytes in the
// same run. Needs an X server on $DISPLAY whose screen holds the size, for example
//   Xvfb :150 -screen 0 3840x2160x24 +extension RANDR &  DISPLAY=:150 build/.../grab_bench
// A size larger than the screen is skipped. Target: a grab within 3x of the memcpy.
//
// BM_ServerCopyFloor measures the X server's own part alone: XShmGetImage into a kept segment
// and nothing else, then the same followed by one copy out of the segment (what the program's
// grab does, since its picture owns ordinary memory). The first is the floor of any grab.
#include "platform/x11/x11_headers.h"

#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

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

void BM_ServerCopyFloor(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool copy_out = state.range(2) != 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return state.SkipWithError("no display");
    const int screen = DefaultScreen(d);
    if (DisplayWidth(d, screen) < w || DisplayHeight(d, screen) < h || !XShmQueryExtension(d)) {
        XCloseDisplay(d);
        return state.SkipWithError("screen smaller than the grab, or no XShm");
    }
    XShmSegmentInfo info{};
    XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, nullptr,
                                  &info, unsigned(w), unsigned(h));
    const std::size_t bytes = std::size_t(img->bytes_per_line) * std::size_t(h);
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(d, &info);
    XSync(d, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    std::vector<std::uint8_t> out(bytes, 1);
    const Window root = RootWindow(d, screen);
    XShmGetImage(d, root, img, 0, 0, AllPlanes);
    for (auto _ : state) {
        XShmGetImage(d, root, img, 0, 0, AllPlanes);
        if (copy_out) std::memcpy(out.data(), img->data, bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double memcpy_seconds = seconds_of_memcpy(bytes, 20);
    state.counters["memcpy_ms"] = memcpy_seconds * 1e3;
    XShmDetach(d, &info);
    XSync(d, False);
    shmdt(info.shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    XCloseDisplay(d);
}

BENCHMARK(BM_ServerCopyFloor)
    ->ArgNames({"w", "h", "copy_out"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
