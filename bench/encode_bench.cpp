// Encoding a screen-like picture at 1080p and 4K in each capture format, reporting time and
// bytes, side by side in the same run with ImageMagick's `convert` (default PNG) and `cwebp`
// (lossless) writing the same pixels from a PPM file, and with libpng in process: at its
// defaults (deflate 6, every filter: what scrot's imlib2 and most tools write) and at deflate 1
// with Sub and Up only (the program's earlier encoder). Target: PNG at 4K under 60 ms on 8
// cores, files no larger than libpng's defaults.
//
//   build/<dir>/bench/encode_bench --benchmark_counters_tabular=true
//   ZAV_BENCH_RGB=<file of 3840x2160 RGB bytes> ...   encodes that picture at 4K instead
//
// Why the program's own encoder: libpng and libspng deflate on one thread (zlib's stream), and
// libdeflate compresses whole buffers only, each into a stream of its own with a final block,
// so bands from it cannot be joined into one zlib stream. Bands deflated with zlib, ending on a
// sync flush, join at byte boundaries; the rows are filtered per band too.
//
// The external tools are skipped when they are not installed. Their times include starting
// the process and reading the PPM, which is what a user of the tool pays too.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "library/capture_files.h"

namespace {

// Flat panels, hard edges, a gradient strip and lines of text made of a few dozen glyph shapes
// repeated: what screens hold.
zav::CapturedImage screen_like(int w, int h) {
    constexpr int kGlyphW = 9, kGlyphH = 14, kGlyphs = 40;
    std::uint64_t glyphs[kGlyphs][2];  // 126 bits of ink per glyph
    std::uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (auto& g : glyphs) {
        g[0] = (std::uint64_t(next()) << 32 | next()) & 0x3E3E3E3E3E3E3E3Eull;
        g[1] = (std::uint64_t(next()) << 32 | next()) & 0x3E3E3E3E3E3E3E3Eull;
    }
    std::vector<int> line_glyphs(static_cast<std::size_t>(w / kGlyphW + 1));
    zav::CapturedImage img;
    img.w = w;
    img.h = h;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const int line = y / (kGlyphH + 6), gy = y % (kGlyphH + 6);
        if (gy == 0)
            for (auto& g : line_glyphs) g = next() % 5 == 0 ? -1 : int(next() % kGlyphs);  // -1: a blank
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            std::uint8_t r = 243, g = 244, b = 246;
            if (y < h / 20) { r = 32; g = 36; b = 44; }
            else if (x < w / 7) { r = 50; g = 56; b = 68; }
            else if (y > h * 4 / 5) {
                r = static_cast<std::uint8_t>(x * 255 / w);
                g = static_cast<std::uint8_t>(96 + y % 64);
                b = 160;
            } else if (gy < kGlyphH && line % 9 != 8) {
                const int gi = line_glyphs[static_cast<std::size_t>(x / kGlyphW)];
                const int bit = gy * kGlyphW + x % kGlyphW;
                if (gi >= 0 && (glyphs[gi][bit / 64] >> (bit % 64) & 1)) { r = 24; g = 26; b = 30; }
            }
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    }
    return img;
}

// A 4K picture from a file of RGB bytes, when one is given.
zav::CapturedImage uhd_picture() {
    const char* file = std::getenv("ZAV_BENCH_RGB");
    if (!file) return screen_like(3840, 2160);
    std::ifstream in(file, std::ios::binary);
    std::string rgb((std::istreambuf_iterator<char>(in)), {});
    zav::CapturedImage img;
    img.w = 3840;
    img.h = 2160;
    img.pixels.resize(std::size_t(img.w) * img.h * 4);
    for (std::size_t i = 0; i * 3 + 2 < rgb.size() && i * 4 < img.pixels.size(); ++i) {
        img.pixels[i * 4] = static_cast<std::uint8_t>(rgb[i * 3 + 2]);
        img.pixels[i * 4 + 1] = static_cast<std::uint8_t>(rgb[i * 3 + 1]);
        img.pixels[i * 4 + 2] = static_cast<std::uint8_t>(rgb[i * 3]);
        img.pixels[i * 4 + 3] = 255;
    }
    return img;
}

const zav::CapturedImage& image_for(int w) {
    static const zav::CapturedImage hd = screen_like(1920, 1080);
    static const zav::CapturedImage uhd = uhd_picture();
    return w == 1920 ? hd : uhd;
}

void png_append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// libpng writing RGB rows on this thread; level < 0 and filters 0 keep libpng's defaults.
std::string libpng_encode(const std::vector<std::uint8_t>& rgb, int w, int h, int level, int filters) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_append, nullptr);
    if (level >= 0) png_set_compression_level(png, level);
    if (filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgb.data() + std::size_t(y) * w * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void BM_libpng(benchmark::State& state, int level, int filters) {
    const auto& img = image_for(static_cast<int>(state.range(0)));
    const auto rgb = zav::bgra_to_rgb(img);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = libpng_encode(rgb, img.w, img.h, level, filters);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_encode(benchmark::State& state, const char* ext) {
    const auto& img = image_for(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = zav::encode_image(img, ext);
        if (!out) {
            state.SkipWithError(out.error().c_str());
            return;
        }
        bytes = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The same pixels as a binary PPM in a temporary folder, written once per size.
std::filesystem::path ppm_for(int w) {
    static std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zav-encode-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(tmpl.data()));
    }();
    const auto path = dir / (std::to_string(w) + ".ppm");
    if (!std::filesystem::exists(path)) {
        const auto& img = image_for(w);
        const auto rgb = zav::bgra_to_rgb(img);
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << img.w << " " << img.h << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
    return path;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

void BM_tool(benchmark::State& state, const char* tool) {
    if (!have(tool)) {
        state.SkipWithError((std::string(tool) + " is not installed").c_str());
        return;
    }
    const auto in = ppm_for(static_cast<int>(state.range(0)));
    const bool magick = std::string(tool) == "convert";
    auto out = in;
    out.replace_extension(magick ? ".png" : ".webp");
    // One thread each, like the program's encoder on its capture thread.
    const std::string command =
        magick ? "MAGICK_THREAD_LIMIT=1 convert '" + in.string() + "' '" + out.string() + "'"
               : "cwebp -quiet -lossless '" + in.string() + "' -o '" + out.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

}  // namespace

BENCHMARK_CAPTURE(BM_encode, png, "png")->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_libpng, libpng_defaults, -1, 0)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_libpng, libpng_level1_sub_up, 1, PNG_FILTER_SUB | PNG_FILTER_UP)
    ->Arg(1920)
    ->Arg(3840)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_encode, jpg, "jpg")->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_encode, webp, "webp")->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_tool, convert_png, "convert")->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_tool, cwebp_lossless, "cwebp")->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
