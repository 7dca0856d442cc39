// WebP through libwebp: lossless encoding at an effort chosen for screen pictures.
#include <webp/decode.h>
#include <webp/encode.h>

#include <new>

#include "library/image_codec.h"

namespace zav {

namespace {

// Lossless effort: libwebp's default (method 4, quality 75) took 1.7 s for a 4K desk and
// 4.5 s for three of them side by side; method 0 at quality 50 takes a sixth of that, its files
// about as large as the PNG's (bench/encode_bench). Every effort is lossless.
constexpr int kWebpMethod = 0;
constexpr float kWebpQuality = 50.0f;

int webp_write(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto* out = static_cast<std::string*>(picture->custom_ptr);
    try {
        out->append(reinterpret_cast<const char*>(data), size);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace

Result<std::string> encode_webp_rgb(const std::uint8_t* rgb, int w, int h) {
    if (!image_encode_size_ok(w, h)) return fail(image_too_large_text(w, h));
    if (w > kMaxWebpSide || h > kMaxWebpSide)
        return fail(std::string(kWebpTooLargeText) + std::to_string(w) + "x" + std::to_string(h));
    WebPConfig config;
    if (!WebPConfigInit(&config)) return fail("WebP: ma hoa loi");
    config.lossless = 1;
    config.method = kWebpMethod;
    config.quality = kWebpQuality;
    config.thread_level = 1;
    config.exact = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return fail("WebP: ma hoa loi");
    picture.use_argb = 1;
    picture.width = w;
    picture.height = h;
    std::string out;
    picture.writer = webp_write;
    picture.custom_ptr = &out;
    if (!WebPPictureImportRGB(&picture, rgb, w * 3)) {
        WebPPictureFree(&picture);
        return fail("WebP: khong du bo nho");
    }
    const int ok = WebPEncode(&config, &picture);
    const int code = static_cast<int>(picture.error_code);
    WebPPictureFree(&picture);
    if (!ok) return fail("WebP: ma hoa loi (ma " + std::to_string(code) + ")");
    return out;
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
