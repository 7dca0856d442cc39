// The recording path on a real X server, driven by bench/record_bench.mjs (which also runs
// `ffmpeg -f x11grab` and the whole program side by side). Two modes, both on $DISPLAY:
//   record_bench animate W H          puts changing screen content on the root until killed
//   record_bench record W H FPS SECS  records (0, 0, W, H) through the program's frame source,
//                                     frame loop and MP4 writer; prints one JSON line with the
//                                     frames kept, the slots, the CPU seconds and the encoder
//                                     settings (so ffmpeg can be given the same ones)
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/log.h"
#include "bench/screen_frames.h"
#include "record/encoding_params.h"
#include "record/mp4_writer.h"
#include "record/session_loop.h"

// Xlib's Status macro would rewrite the project's own Status: its headers come last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {
namespace fs = std::filesystem;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// Cycles a few screen-like pictures (a window moving across panels and text) over the root,
// about 120 times a second, so that every recorded slot sees a new picture.
int animate(int w, int h) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const int screen = DefaultScreen(d);
    auto frames = zav::bench::screen_frames(w, h, 16);
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    for (std::size_t n = 0;; ++n) {
        auto& f = frames[n % frames.size()];
        XImage* img = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                                   reinterpret_cast<char*>(f.data()), w, h, 32, w * 4);
        XPutImage(d, DefaultRootWindow(d), gc, img, 0, 0, 0, 0, w, h);
        img->data = nullptr;
        XDestroyImage(img);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
}

int record(int w, int h, int fps, double secs) {
    std::string tmpl = (fs::temp_directory_path() / "zav-record-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    zav::set_data_dir(dir);
    fs::create_directories(dir / "logs");
    zav::platform::init_media();

    zav::platform::FrameSourceRequest req;
    req.rect = {0, 0, w, h};
    req.cursor = true;
    auto source = zav::platform::open_frame_source(req);
    if (!source) return fprintf(stderr, "source: %s\n", source.error().c_str()), 1;
    const auto sizes = zav::recording_sizes((*source)->width(), (*source)->height());
    const fs::path file = dir / "bench.part.mp4";
    auto writer = zav::open_sink_writer(file, sizes->out_w, sizes->out_h, fps, false, zav::EncoderPath::Cpu);
    if (!writer) return fprintf(stderr, "writer: %s\n", writer.error().c_str()), 1;

    auto recording = std::make_shared<zav::RecordingControl>();
    zav::FrameLoopSetup setup;
    setup.source = source->get();
    setup.target.kind = zav::RecordingTarget::Kind::Monitor;
    setup.target.rect = {0, 0, w, h};
    setup.sizes = *sizes;
    setup.fps = static_cast<std::uint32_t>(fps);
    zav::FrameBuffers buffers = zav::make_frame_buffers(**source, *sizes, false);
    if (auto first = zav::wait_first_frame(*recording, **source, buffers); !first) return 1;

    const double cpu0 = cpu_seconds();
    {
        std::lock_guard lock(recording->clock->lock);
        auto& c = recording->clock->clock;
        c.start = c.paused_at = zav::now_ticks();
        c.paused_total = 0;
    }
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(secs));
        recording->stop.store(true);
    });
    zav::AudioCapture audio;
    const auto out = zav::run_frame_loop(*recording, *writer, audio, setup, buffers);
    stopper.join();
    (void)zav::finalize_writer(*writer);
    const double cpu = cpu_seconds() - cpu0;
    const std::int64_t slots = out.last + 1;
    printf("{\"frames\":%lld,\"slots\":%lld,\"cpu\":%.3f,\"video_s\":%.3f,\"bitrate\":%llu,\"gop\":%d,\"threads\":%u,"
           "\"error\":\"%s\"}\n",
           static_cast<long long>(out.frames), static_cast<long long>(slots), cpu,
           static_cast<double>(slots) / fps, static_cast<unsigned long long>(zav::video_bitrate(sizes->out_w, sizes->out_h, fps)),
           zav::gop_size(fps), std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u), out.error.c_str());
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "animate" && argc == 4) return animate(atoi(argv[2]), atoi(argv[3]));
    if (mode == "record" && argc == 6) return record(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atof(argv[5]));
    fprintf(stderr, "usage: record_bench animate W H | record W H FPS SECS\n");
    return 2;
}
