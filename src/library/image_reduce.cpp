/*
 * Turns an encoded picture into 8-bit RGB rows, with transparency laid over white, and hands them
 * to a sink one at a time. decode_reduced picks the decoder; JPEG and WebP shrink while decoding,
 * whereas PNG and BMP pass their rows on at full size. The sink hears the dimensions through begin
 * before its first row, and a decoder may still fail after rows have gone out, so only the
 * returned status tells whether the picture is complete. read_picture_size stands apart: it reads
 * just the header and works on a file's leading bytes.
 */
#include "library/image_reduce.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "library/bmp.h"

namespace zav {
namespace {

// Does not check the length: the caller makes sure that b holds at + 4 bytes. 00 00 07 80 gives
// 1920.
std::uint32_t be32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}
// Starts from the highest byte, so 80 07 with bytes = 2 gives 0x0780, 1920. At most 4 bytes fit
// the result, and the caller checks the length.
std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// The content wins over the name: a PNG called x.jpg is decoded as PNG. The extension counts only
// when the leading bytes name no format.
ImageFormat format_of(std::string_view bytes, std::string_view ext) {
    const ImageFormat sniffed = sniff_image_format(bytes);
    return sniffed != ImageFormat::Unknown ? sniffed : image_format_for_extension(ext);
}

void rgba_to_rgb_over_white(const std::uint8_t* rgba, std::uint8_t* rgb, int w) {
    for (int x = 0; x < w; ++x, rgba += 4, rgb += 3) {
        rgb[0] = over_white(rgba[0], rgba[3]);
        rgb[1] = over_white(rgba[1], rgba[3]);
        rgb[2] = over_white(rgba[2], rgba[3]);
    }
}

// A sink refuses by returning false, which is reported as lack of memory; callers must then send
// no rows.
Status begin_rows(RgbRowSink& sink, int w, int h) {
    if (!sink.begin(w, h)) return fail("khong du bo nho");
    return {};
}

// Hands out a whole reduced RGBA picture row by row.
Status rgba_rows(const std::vector<std::uint8_t>& rgba, int w, int h, RgbRowSink& sink) {
    if (auto st = begin_rows(sink, w, h); !st) return st;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        rgba_to_rgb_over_white(rgba.data() + static_cast<std::size_t>(y) * w * 4, rgb.data(), w);
        // The same buffer is refilled for the next row, so a sink has to use or copy the data
        // before row returns.
        sink.row(rgb.data());
    }
    return {};
}

// --- PNG: libpng's row interface. Its errors arrive by longjmp, so the two frames that call it
// hold only plain data; the buffers live in the caller.

struct PngSource {
    // Borrowed from the caller's view, which must outlive the decoding.
    const png_byte* data = nullptr;
    std::size_t size = 0;
    // Never passes size, so the subtraction in png_source_read cannot wrap.
    std::size_t at = 0;
    // A plain array, because a longjmp runs no destructors. It stays empty when no libpng error
    // was raised.
    char message[200] = {};
};

void png_source_read(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below runs only when all n bytes are there.
    if (s->size - s->at < n) png_error(png, "tep bi cat ngan");
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
}

void png_source_error(png_structp png, png_const_charp message) {
    auto* s = static_cast<PngSource*>(png_get_error_ptr(png));
    // Copies at most 199 characters; the array began as zeros, so the last byte still ends the
    // string.
    std::strncpy(s->message, message, sizeof s->message - 1);
    // libpng requires that an error handler never returns. The jump lands in whichever of
    // png_rows_open and png_rows_read is running, and each sets its own target because a frame
    // that has returned cannot be jumped to.
    std::longjmp(png_jmpbuf(png), 1);
}

// Warnings are dropped and decoding goes on; without a handler libpng would print them to stderr.
void png_source_warning(png_structp, png_const_charp) {}

// Reads the header and sets the transforms that make every row 8-bit red, green, blue, alpha.
bool png_rows_open(png_structp png, png_infop info, png_uint_32* w, png_uint_32* h, int* passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    // Palette entries become RGB, grey below 8 bits is widened and a tRNS chunk becomes an alpha
    // channel. The filler below then reaches only pictures still without alpha and makes them
    // opaque. A 1-bit grey row of 100 pixels grows from 13 bytes to 400.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row size now reflects the transforms. This check protects the caller's buffer of w * 4
    // bytes; failing it leaves message empty, which is why png_reduced has a text of its own for
    // that case.
    return png_get_rowbytes(png, info) == static_cast<png_size_t>(*w) * 4;
}

bool png_rows_read(png_structp png, png_infop info, png_uint_32 w, png_uint_32 h, png_bytep rgba, png_bytep rgb,
                   RgbRowSink* sink) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (png_uint_32 y = 0; y < h; ++y) {
        // One row buffer is enough only because png_reduced has refused interlaced pictures, whose
        // later passes need the rows of the earlier ones.
        png_read_row(png, rgba, nullptr);
        rgba_to_rgb_over_white(rgba, rgb, static_cast<int>(w));
        sink->row(rgb);
    }
    // Reads on through the end chunk, so damage found behind the pixels still fails the decode,
    // though the sink already has every row.
    png_read_end(png, info);
    return true;
}

Status png_reduced(std::string_view bytes, RgbRowSink& sink) {
    // As the whole-picture decoder: a file cut anywhere before its end chunk is refused.
    static constexpr std::string_view kIend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    // Searching for the chunk anywhere, not just at the very end, lets a file with extra bytes
    // after it pass.
    if (bytes.rfind(kIend) == std::string_view::npos) return fail("PNG: tep bi cat ngan");
    PngSource source;
    source.data = reinterpret_cast<const png_byte*>(bytes.data());
    source.size = bytes.size();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, png_source_error, png_source_warning);
    if (!png) return fail("PNG: khong du bo nho");
    png_infop info = png_create_info_struct(png);
    // Holds the addresses of png and info, so it frees both on each return below, including the
    // one where info is null. Errors in the two row helpers jump no further than those helpers, so
    // this destructor is not skipped.
    struct Free {
        png_structp* png;
        png_infop* info;
        ~Free() { png_destroy_read_struct(png, info, nullptr); }
    } free_png{&png, &info};
    if (!info) return fail("PNG: khong du bo nho");
    png_set_read_fn(png, &source, png_source_read);
    png_uint_32 w = 0, h = 0;
    int passes = 0;
    if (!png_rows_open(png, info, &w, &h, &passes))
        return fail(std::string("PNG: ") + (source.message[0] ? source.message : "dinh dang hang khong ho tro"));
    if (!image_size_ok(w, h)) return fail(image_too_large_text(w, h));
    // An Adam7 picture takes 7 passes and has no finished rows until late, so it would have to be
    // held whole.
    if (passes != 1) return fail("PNG: anh xen dong qua lon");
    std::vector<png_byte> rgba, rgb;
    try {
        rgba.resize(static_cast<std::size_t>(w) * 4);
        rgb.resize(static_cast<std::size_t>(w) * 3);
    } catch (const std::bad_alloc&) {
        return fail("PNG: khong du bo nho");
    }
    if (auto st = begin_rows(sink, static_cast<int>(w), static_cast<int>(h)); !st) return st;
    if (!png_rows_read(png, info, w, h, rgba.data(), rgb.data(), &sink))
        return fail(std::string("PNG: ") + source.message);
    return {};
}

// --- JPEG: the decoder's own DCT scaling, the smallest of its factors that keeps the minimum.

struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

Status jpeg_reduced(std::string_view bytes, int min_w, int min_h, RgbRowSink& sink) {
    std::unique_ptr<void, TjHandleDeleter> tj(tjInitDecompress());
    if (!tj) return fail(std::string("JPEG: ") + tjGetErrorStr2(nullptr));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, bytes.size(), &w, &h, &subsampling, &colorspace) != 0)
        return fail(std::string("JPEG: ") + tjGetErrorStr2(tj.get()));
    if (!image_size_ok(w, h)) return fail(image_too_large_text(w, h));
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    int sw = w, sh = h;
    for (int i = 0; factors && i < count; ++i) {
        const int fw = TJSCALED(w, factors[i]), fh = TJSCALED(h, factors[i]);
        // A minimum larger than the picture is capped at its own side. The strict comparison
        // starts from full size, so enlarging factors are never taken and full size remains if
        // nothing smaller fits. For 4000x3000 and a minimum of 1000x700, 1/4 gives 1000x750 and is
        // kept, while 1/8 gives 500x375 and is too small.
        if (fw >= std::min(min_w, w) && fh >= std::min(min_h, h) &&
            std::int64_t(fw) * fh < std::int64_t(sw) * sh) {
            sw = fw;
            sh = fh;
        }
    }
    // Opens a decompressor of its own and reads the header again; the handle here served only to
    // choose the size.
    auto decoded = decode_jpeg_scaled(bytes, sw, sh);
    if (!decoded) return fail(decoded.error());
    return rgba_rows(decoded->rgba, sw, sh, sink);
}

// --- WebP: libwebp's rescaler, straight to the minimum size.

Status webp_reduced(std::string_view bytes, int min_w, int min_h, RgbRowSink& sink) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail("WebP: giai ma loi");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &config.input);
    if (status != VP8_STATUS_OK) return fail("WebP: tep hong (ma " + std::to_string(static_cast<int>(status)) + ")");
    if (config.input.has_animation) return fail("WebP: anh dong khong ho tro");
    const int w = config.input.width, h = config.input.height;
    if (!image_size_ok(w, h)) return fail(image_too_large_text(w, h));
    // Each side is clamped on its own, so nothing is enlarged and a minimum of 0 becomes 1:
    // 1600x900 with a minimum of 200x2000 comes out as 200x900.
    const int sw = std::clamp(min_w, 1, w), sh = std::clamp(min_h, 1, h);
    std::vector<std::uint8_t> rgba;
    try {
        rgba.resize(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * 4);
    } catch (const std::bad_alloc&) {
        return fail("WebP: khong du bo nho");
    }
    config.options.use_scaling = 1;
    config.options.scaled_width = sw;
    config.options.scaled_height = sh;
    config.output.colorspace = MODE_RGBA;
    // libwebp writes straight into the vector, which keeps ownership; WebPFreeDecBuffer does not
    // release external memory.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgba.data();
    config.output.u.RGBA.stride = sw * 4;
    config.output.u.RGBA.size = rgba.size();
    const VP8StatusCode decoded = WebPDecode(data, bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) return fail("WebP: giai ma loi");
    return rgba_rows(rgba, sw, sh, sink);
}

// --- BMP: the reader's own rows.

Status bmp_reduced(std::string_view bytes, RgbRowSink& sink) {
    std::vector<std::uint8_t> rgb;
    int width = 0;
    bool ok = true;
    // Sets the width and the row buffer that the row callback depends on, so it must run first.
    auto begin = [&](int w, int h) {
        try {
            rgb.resize(static_cast<std::size_t>(w) * 3);
        } catch (const std::bad_alloc&) {
            return false;
        }
        width = w;
        ok = sink.begin(w, h);
        return ok;
    };
    auto row = [&](const std::uint8_t* rgba) {
        rgba_to_rgb_over_white(rgba, rgb.data(), width);
        sink.row(rgb.data());
    };
    return decode_bmp_rows(bytes, begin, row);
}

}  // namespace

Result<PictureSize> read_picture_size(std::string_view b, std::string_view ext) {
    std::int64_t w = 0, h = 0;
    switch (format_of(b, ext)) {
        case ImageFormat::Png:
            // The signature takes 8 bytes and the chunk's length and type 4 each, which puts the
            // width at 16 and the height at 20.
            if (b.size() < 24 || b.substr(12, 4) != "IHDR") return fail("PNG: tep hong");
            w = be32(b, 16);
            h = be32(b, 20);
            break;
        case ImageFormat::Jpeg: {
            std::unique_ptr<void, TjHandleDeleter> tj(tjInitDecompress());
            int iw = 0, ih = 0, subsampling = 0, colorspace = 0;
            // Fails too when the frame header lies beyond the given bytes; open_image_file answers
            // that by reading a longer head.
            if (!tj || tjDecompressHeader3(tj.get(), reinterpret_cast<const unsigned char*>(b.data()), b.size(), &iw,
                                           &ih, &subsampling, &colorspace) != 0)
                return fail("JPEG: tep hong");
            w = iw;
            h = ih;
            break;
        }
        case ImageFormat::Webp: {
            int iw = 0, ih = 0;
            if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), &iw, &ih))
                return fail("WebP: tep hong");
            w = iw;
            h = ih;
            break;
        }
        case ImageFormat::Bmp: {
            if (b.size() < 26) return fail("BMP: tep bi cat ngan");
            const std::uint32_t header = le(b, 14, 4);
            // The 14-byte file header is followed by the info header's own length. The 12-byte
            // kind stores its sides in 16 bits, the later kinds in 32.
            if (header == 12) {
                w = le(b, 18, 2);
                h = le(b, 20, 2);
            } else {
                if (b.size() < 26 + 4) return fail("BMP: tep bi cat ngan");
                w = static_cast<std::int32_t>(le(b, 18, 4));
                h = static_cast<std::int32_t>(le(b, 22, 4));
                // A negative height marks rows stored top to bottom: -1080 means 1080. In 64 bits
                // even the lowest 32-bit value can be negated.
                if (h < 0) h = -h;
            }
            break;
        }
        case ImageFormat::Unknown: return fail("dinh dang anh khong ho tro");
    }
    if (!image_size_ok(w, h)) return fail(image_too_large_text(w, h));
    return PictureSize{static_cast<int>(w), static_cast<int>(h)};
}

Status decode_reduced(std::string_view bytes, std::string_view ext, int min_w, int min_h, RgbRowSink& sink) {
    switch (format_of(bytes, ext)) {
        case ImageFormat::Png: return png_reduced(bytes, sink);
        case ImageFormat::Jpeg: return jpeg_reduced(bytes, min_w, min_h, sink);
        case ImageFormat::Webp: return webp_reduced(bytes, min_w, min_h, sink);
        case ImageFormat::Bmp: return bmp_reduced(bytes, sink);
        case ImageFormat::Unknown: break;
    }
    return fail("dinh dang anh khong ho tro");
}

}  // namespace zav
