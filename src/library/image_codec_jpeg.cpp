// JPEG through the TurboJPEG API of libjpeg-turbo.
#include <turbojpeg.h>

#include <memory>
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

Result<RgbaImage> decode_jpeg(std::string_view bytes) {
    TjHandle tj(tjInitDecompress());
    if (!tj) return fail(std::string("JPEG: ") + tjGetErrorStr2(nullptr));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, bytes.size(), &w, &h, &subsampling, &colorspace) != 0)
        return fail(tj_text(tj.get()));
    if (!image_size_ok(w, h)) return fail(image_too_large_text(w, h));
    RgbaImage out;
    try {
        out.w = w;
        out.h = h;
        out.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    } catch (const std::bad_alloc&) {
        return fail("JPEG: khong du bo nho");
    }
    // A warning (such as a premature end of data) also fails: a partly grey picture is not
    // the file's content.
    if (tjDecompress2(tj.get(), data, bytes.size(), out.rgba.data(), w, 0, h, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0)
        return fail(tj_text(tj.get()));
    return out;
}

}  // namespace zav
