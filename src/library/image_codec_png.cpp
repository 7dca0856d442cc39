// PNG through libpng. libpng reports errors by longjmp, so the frames that call it hold only
// plain data; C++ objects live in the callers.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "library/image_codec.h"

namespace zav {
namespace {

struct PngWriteSink {
    std::string* out = nullptr;
    char message[200] = {};
};

void png_sink_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngWriteSink*>(png_get_io_ptr(png));
    try {
        sink->out->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        png_error(png, "khong du bo nho");
    }
}

void png_sink_flush(png_structp) {}

void png_note_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngWriteSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "loi");
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// Returns true on success; on failure sink.message holds libpng's text.
bool png_write_all(PngWriteSink& sink, const std::uint8_t* pixels, int w, int h, int channels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_note_error, png_ignore_warning);
    if (!png) {
        std::snprintf(sink.message, sizeof sink.message, "khong tao duoc bo ma PNG");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(sink.message, sizeof sink.message, "khong tao duoc bo ma PNG");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
    // Fast deflate, and the filter chosen per row between Sub and Up: on screen content the
    // other filters cost libpng's heuristic twice the time for almost no smaller file.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels);
    for (int y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Result<std::string> encode_png(const std::uint8_t* pixels, int w, int h, int channels) {
    if (!image_size_ok(w, h)) return fail(image_too_large_text(w, h));
    if (channels != 3 && channels != 4) return fail("PNG: so kenh khong hop le");
    try {
        std::string out;
        out.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) / 2 + 1024);
        PngWriteSink sink;
        sink.out = &out;
        if (!png_write_all(sink, pixels, w, h, channels)) return fail(std::string("PNG: ") + sink.message);
        return out;
    } catch (const std::bad_alloc&) {
        return fail("PNG: khong du bo nho");
    }
}

Result<RgbaImage> decode_png(std::string_view bytes) {
    // libpng stops reading once the pixels are complete; a file cut anywhere before its end
    // chunk is still refused as truncated.
    static constexpr std::string_view kIend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    if (bytes.rfind(kIend) == std::string_view::npos) return fail("PNG: tep bi cat ngan");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("PNG: ") + image.message);
    if (!image_size_ok(image.width, image.height)) {
        const std::int64_t w = image.width, h = image.height;
        png_image_free(&image);
        return fail(image_too_large_text(w, h));
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    try {
        out.w = static_cast<int>(image.width);
        out.h = static_cast<int>(image.height);
        out.rgba.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h) * 4);
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return fail("PNG: khong du bo nho");
    }
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string text = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return fail(std::move(text));
    }
    png_image_free(&image);
    return out;
}

}  // namespace zav
