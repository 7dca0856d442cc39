// JPEG through the TurboJPEG API of libjpeg-turbo.
#include <turbojpeg.h>

#include <memory>
#include <vector>
#include <new>

#include "library/image_codec.h"

namespace zav {
namespace {

struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

std::string tj_text(void* handle) { return std::string("JPEG: ") + tjGetErrorStr2(handle); }

}  // namespace

Result<std::string> encode_jpeg_rgb(const std::uint8_t* rgb, int w, int h, int quality) {
    if (!image_encode_size_ok(w, h)) return fail(image_too_large_text(w, h));
    if (w > kMaxJpegSide || h > kMaxJpegSide)
        return fail(std::string(kJpegTooLargeText) + std::to_string(w) + "x" + std::to_string(h));
    TjHandle tj(tjInitCompress());
    if (!tj) return fail(std::string("JPEG: ") + tjGetErrorStr2(nullptr));
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    if (tjCompress2(tj.get(), rgb, w, 0, h, TJPF_RGB, &jpeg, &jpeg_size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT) != 0) {
        std::string text = tj_text(tj.get());
        tjFree(jpeg);
        return fail(std::move(text));
    }
    try {
        std::string out(reinterpret_cast<const char*>(jpeg), jpeg_size);
        tjFree(jpeg);
        return out;
    } catch (const std::bad_alloc&) {
        tjFree(jpeg);
        return fail("JPEG: khong du bo nho");
    }
}

namespace {

// Whether an Adobe APP14 segment comes before the first scan. Adobe's programs, which write
// nearly every CMYK JPEG, store the inks inverted (0 is full ink) and mark the file so.
bool has_adobe_marker(std::string_view b) {
    std::size_t i = 2;  // past SOI
    while (i + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[i]) != 0xFF) return false;
        const auto marker = static_cast<unsigned char>(b[i + 1]);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // start of scan, end of image
        const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(b[i + 2])) << 8) |
                                   static_cast<unsigned char>(b[i + 3]);
        if (length < 2) return false;
        if (marker == 0xEE && length >= 7 && i + 9 <= b.size() && b.substr(i + 4, 5) == "Adobe") return true;
        i += 2 + length;
    }
    return false;
}

// CMYK to RGB in place, without colour management: each channel is its ink's complement
// scaled by the black's, as image viewers do.
void cmyk_to_rgba(std::vector<std::uint8_t>& px, bool inverted) {
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        unsigned c = px[i], m = px[i + 1], y = px[i + 2], k = px[i + 3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        // Now each value is the part of white left by its ink.
        px[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
        px[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        px[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        px[i + 3] = 255;
    }
}

}  // namespace

Result<RgbaImage> decode_jpeg_scaled(std::string_view bytes, int w, int h) {
    TjHandle tj(tjInitDecompress());
    if (!tj) return fail(std::string("JPEG: ") + tjGetErrorStr2(nullptr));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int full_w = 0, full_h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, bytes.size(), &full_w, &full_h, &subsampling, &colorspace) != 0)
        return fail(tj_text(tj.get()));
    if (!image_size_ok(full_w, full_h)) return fail(image_too_large_text(full_w, full_h));
    if (w < 1 || h < 1 || w > full_w || h > full_h) return fail(image_too_large_text(w, h));
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    RgbaImage out;
    try {
        out.w = w;
        out.h = h;
        out.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    } catch (const std::bad_alloc&) {
        return fail("JPEG: khong du bo nho");
    }
    // A warning (a premature end of data, extraneous bytes) still leaves every row written, the
    // missing part grey, as image viewers show it; only an error means rows are missing.
    if (tjDecompress2(tj.get(), data, bytes.size(), out.rgba.data(), w, 0, h, cmyk ? TJPF_CMYK : TJPF_RGBA,
                      TJFLAG_ACCURATEDCT) != 0 &&
        tjGetErrorCode(tj.get()) != TJERR_WARNING)
        return fail(tj_text(tj.get()));
    if (cmyk) cmyk_to_rgba(out.rgba, has_adobe_marker(bytes));
    return out;
}

Result<RgbaImage> decode_jpeg(std::string_view bytes) {
    TjHandle tj(tjInitDecompress());
    if (!tj) return fail(std::string("JPEG: ") + tjGetErrorStr2(nullptr));
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &w, &h,
                            &subsampling, &colorspace) != 0)
        return fail(tj_text(tj.get()));
    if (!image_size_ok(w, h)) return fail(image_too_large_text(w, h));
    return decode_jpeg_scaled(bytes, w, h);
}

}  // namespace zav
