#pragma once
// Image encoders and decoders for the capture files: PNG (libpng), JPEG (TurboJPEG), WebP
// (libwebp), and decode_image, which also reads BMP (library/bmp.h). Pure functions over bytes;
// any thread.
//
// Decoders read files from outside the program: each one checks the picture's dimensions
// against kMaxImageSide before it allocates anything, and rejects truncated or inconsistent
// data with an error text instead of returning a partly filled picture.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace zav {

// The largest width or height accepted by every decoder and encoder.
inline constexpr int kMaxImageSide = 16384;

// A decoded picture: w x h pixels of 8-bit red, green, blue, alpha (not premultiplied), rows
// top-down with no gap.
struct RgbaImage {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> rgba;
};

// True when 0 < w, h <= kMaxImageSide. Sizes are multiplied in 64 bits by every caller.
bool image_size_ok(std::int64_t w, std::int64_t h);

// The error text for a picture whose dimensions are refused.
std::string image_too_large_text(std::int64_t w, std::int64_t h);

// Encodes w x h pixels of `channels` bytes each (3: red, green, blue; 4: red, green, blue,
// alpha), rows top-down with no gap. PNG uses zlib level 1 with adaptive row filtering.
Result<std::string> encode_png(const std::uint8_t* pixels, int w, int h, int channels);
// JPEG of 3-byte red, green, blue pixels at the given quality (4:2:0 subsampling).
Result<std::string> encode_jpeg_rgb(const std::uint8_t* rgb, int w, int h, int quality);
// Lossless WebP of 3-byte red, green, blue pixels (no alpha channel in the file).
Result<std::string> encode_webp_rgb(const std::uint8_t* rgb, int w, int h);

Result<RgbaImage> decode_png(std::string_view bytes);
Result<RgbaImage> decode_jpeg(std::string_view bytes);
Result<RgbaImage> decode_webp(std::string_view bytes);
// decode_bmp is in library/bmp.h.

enum class ImageFormat { Unknown, Png, Jpeg, Webp, Bmp };

// The format named by a file's leading bytes; Unknown when they name none of the four.
ImageFormat sniff_image_format(std::string_view bytes);
// The format named by a file extension without the dot, compared without regard to case.
ImageFormat image_format_for_extension(std::string_view ext);

// Decodes by content, falling back to the extension when the content names no format.
Result<RgbaImage> decode_image(std::string_view bytes, std::string_view ext);

}  // namespace zav
