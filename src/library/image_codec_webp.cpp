// WebP through libwebp: lossless encoding with the library's standard settings.
#include <webp/decode.h>
#include <webp/encode.h>

#include <new>

#include "library/image_codec.h"

namespace zav {

Result<std::string> encode_webp_rgb(const std::uint8_t* rgb, int w, int h) {
    if (!image_size_ok(w, h)) return fail(image_too_large_text(w, h));
    std::uint8_t* webp = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb, w, h, w * 3, &webp);
    if (size == 0 || !webp) {
        WebPFree(webp);
        return fail("WebP: ma hoa loi");
    }
    try {
        std::string out(reinterpret_cast<const char*>(webp), size);
        WebPFree(webp);
        return out;
    } catch (const std::bad_alloc&) {
        WebPFree(webp);
        return fail("WebP: khong du bo nho");
    }
}

Result<RgbaImage> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &features);
    if (status != VP8_STATUS_OK) return fail("WebP: tep hong (ma " + std::to_string(static_cast<int>(status)) + ")");
    if (features.has_animation) return fail("WebP: anh dong khong ho tro");
    if (!image_size_ok(features.width, features.height)) return fail(image_too_large_text(features.width, features.height));
    RgbaImage out;
    try {
        out.w = features.width;
        out.h = features.height;
        out.rgba.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h) * 4);
    } catch (const std::bad_alloc&) {
        return fail("WebP: khong du bo nho");
    }
    if (!WebPDecodeRGBAInto(data, bytes.size(), out.rgba.data(), out.rgba.size(), out.w * 4))
        return fail("WebP: giai ma loi");
    return out;
}

}  // namespace zav
