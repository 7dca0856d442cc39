/*
 * Picks a decoder for image bytes and holds the size checks and the refusal text that go with
 * them. decode_image trusts the leading bytes first and asks the extension only when they match no
 * signature, then hands the whole buffer to that format's decoder.
 */
#include "library/image_codec.h"

#include <cstring>

#include "library/bmp.h"

namespace zav {

bool image_size_ok(std::int64_t w, std::int64_t h) { return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide; }

// Has no upper bound: a width of 20000 passes here but fails image_size_ok, whose limit is 16384.
bool image_encode_size_ok(std::int64_t w, std::int64_t h) { return w > 0 && h > 0; }

std::string image_too_large_text(std::int64_t w, std::int64_t h) {
    return "kich thuoc anh khong hop le: " + std::to_string(w) + "x" + std::to_string(h);
}

ImageFormat sniff_image_format(std::string_view b) {
    // Each test checks the length before comparing, so short or empty input falls through to
    // Unknown without reading past the end.
    if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
    if (b.size() >= 3 && std::memcmp(b.data(), "\xFF\xD8\xFF", 3) == 0) return ImageFormat::Jpeg;
    // Bytes 4 to 7 hold the RIFF chunk size, which varies by file, so the comparison skips them.
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
        return ImageFormat::Webp;
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

ImageFormat image_format_for_extension(std::string_view ext) {
    // Lowered in a copy, ASCII letters only: "JPG" gives Jpeg, while ".jpg" with its dot gives
    // Unknown.
    std::string lower(ext);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "png") return ImageFormat::Png;
    if (lower == "jpg" || lower == "jpeg") return ImageFormat::Jpeg;
    if (lower == "webp") return ImageFormat::Webp;
    if (lower == "bmp") return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

Result<RgbaImage> decode_image(std::string_view bytes, std::string_view ext) {
    // A JPEG file named "a.png" therefore still goes to decode_jpeg.
    ImageFormat format = sniff_image_format(bytes);
    if (format == ImageFormat::Unknown) format = image_format_for_extension(ext);
    switch (format) {
        case ImageFormat::Png: return decode_png(bytes);
        case ImageFormat::Jpeg: return decode_jpeg(bytes);
        case ImageFormat::Webp: return decode_webp(bytes);
        case ImageFormat::Bmp: return decode_bmp(bytes);
        case ImageFormat::Unknown: break;
    }
    return fail("dinh dang anh khong ho tro");
}

}  // namespace zav
