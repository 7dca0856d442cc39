// Peak memory of the thumbnail workers on pictures that are small on disk and huge in pixels:
// three 16384 x 16384 PNGs of about 770 KB each, thumbnailed at once by three threads, as the
// workers do for a folder of them; then the same at 8192 x 8192. Printed side by side in the
// same run with what `ffmpeg` and ImageMagick's `convert` take to make one such thumbnail (both
// refuse the larger size by their own limits). A figure, not a timed test.
//
//   build/<dir>/bench/thumb_memory_bench
//
// Each side runs in a child process of its own; its peak resident size comes from wait4. The
// external tools are skipped when they are not installed.
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "library/items.h"
#include "library/thumb.h"
#include "shell/database.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 3;

// A black RGB PNG written a row at a time at the strongest compression.
bool write_black_png(const fs::path& path, int side) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(side) * 3, 0);
    for (int y = 0; y < side; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// Runs fn in a child process; answers its peak resident size in MB, or -1 when it failed.
template <typename Fn>
double peak_mb_of(Fn fn) {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(fn() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double tool_peak_mb(const std::vector<std::string>& argv) {
    return peak_mb_of([&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            // The tools' own complaints about a picture they refuse are not the figure.
            std::freopen("/dev/null", "w", stderr);
            ::execvp(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    });
}

}  // namespace

// One round at one picture size; answers false when our side failed.
bool run(const fs::path& dir, int side) {
    fs::create_directories(dir);
    std::vector<fs::path> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(dir / ("huge-" + std::to_string(i) + ".png"));
        if (!write_black_png(files.back(), side)) {
            std::fprintf(stderr, "could not write %s\n", files.back().c_str());
            return false;
        }
    }
    std::printf("\n%d PNGs of %d x %d, %.0f KB each\n", kFiles, side, side, fs::file_size(files[0]) / 1024.0);
    const double ours = peak_mb_of([&] {
        fs::create_directories(dir / "data");
        zav::set_data_dir(dir / "data");
        zav::open_database(dir / "data" / "app.db");
        if (!zav::database_open()) {
            std::fprintf(stderr, "no database\n");
            return false;
        }
        std::vector<zav::LibraryItem> items;
        for (const auto& f : files) {
            auto item = zav::db_upsert_item(f, "image", 0, 0, 0);
            if (!item) return false;
            items.push_back(*item);
        }
        std::vector<std::thread> workers;
        std::vector<char> made(items.size(), 0);
        for (std::size_t i = 0; i < items.size(); ++i)
            workers.emplace_back([&, i] { made[i] = zav::make_thumbnail(items[i], std::nullopt).has_value(); });
        for (auto& w : workers) w.join();
        for (std::size_t i = 0; i < made.size(); ++i)
            if (!made[i]) {
                std::fprintf(stderr, "no thumbnail for %s\n", items[i].path.c_str());
                return false;
            }
        return true;
    });
    std::printf("%-34s peak %8.1f MB\n", "zav-duza, 3 workers at once", ours);

    const std::string one = files[0].string();
    const std::string out = (dir / "tool.jpg").string();
    struct Tool {
        const char* name;
        std::vector<std::string> argv;
    };
    const Tool tools[] = {
        {"ffmpeg scale=480:-1, one file", {"ffmpeg", "-v", "error", "-y", "-i", one, "-vf", "scale=480:-1",
                                           "-frames:v", "1", out}},
        {"convert -thumbnail 480x320, one", {"convert", one, "-thumbnail", "480x320", out}},
    };
    for (const auto& t : tools) {
        const double peak = tool_peak_mb(t.argv);
        if (peak < 0) {
            std::printf("%-34s refused the picture or is not installed\n", t.name);
            continue;
        }
        std::printf("%-34s peak %8.1f MB  (zav-duza for three / tool for one: %.2f)\n", t.name, peak, ours / peak);
    }
    return ours >= 0;
}

int main() {
    const fs::path dir = fs::temp_directory_path() / ("zav-thumb-bench-" + std::to_string(::getpid()));
    // The largest size the decoders take (the tools refuse it), then one the tools accept.
    bool ok = true;
    for (int side : {16384, 8192}) ok = run(dir / std::to_string(side), side) && ok;
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
