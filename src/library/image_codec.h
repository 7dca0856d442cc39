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

#include "base/result.h"

namespace zav {

// The largest width or height a decoder accepts: files come from outside the program. The
// encoders take what their formats take.
inline constexpr int kMaxImageSide = 16384;
// The formats' own largest sides.
inline constexpr int kMaxJpegSide = 65500;
inline constexpr int kMaxWebpSide = 16383;

// The starts of the encoders' texts for a picture beyond its format's largest side; the size
// follows.
inline constexpr std::string_view kJpegTooLargeText = "JPEG: anh vuot qua 65500 diem moi canh: ";
inline constexpr std::string_view kWebpTooLargeText = "WebP: anh vuot qua 16383 diem moi canh: ";

// A decoded picture: w x h pixels of 8-bit red, green, blue, alpha (not premultiplied), rows
// top-down with no gap.
struct RgbaImage {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> rgba;
};

// True when 0 < w, h <= kMaxImageSide. Sizes are multiplied in 64 bits by every caller.
bool image_size_ok(std::int64_t w, std::int64_t h);
// True when 0 < w, h: the encoders' own check before their format's limit.
bool image_encode_size_ok(std::int64_t w, std::int64_t h);

// The error text for a picture whose dimensions are refused.
std::string image_too_large_text(std::int64_t w, std::int64_t h);

// Encodes w x h pixels of `channels` bytes each (3: red, green, blue; 4: red, green, blue,
// alpha), rows top-down with no gap, with adaptive row filtering; bands of rows are deflated on
// threads of their own. Blocks the caller until the file is whole.
Result<std::string> encode_png(const std::uint8_t* pixels, int w, int h, int channels);
// The same from 4-byte blue, green, red, alpha pixels (a screen picture), written as RGB, or
// as RGBA when keep_alpha; the caller's buffer is read in place.
Result<std::string> encode_png_bgra(const std::uint8_t* bgra, int w, int h, bool keep_alpha);
// JPEG of 3-byte red, green, blue pixels at the given quality (4:2:0 subsampling); refuses a
// side beyond kMaxJpegSide with kJpegTooLargeText.
Result<std::string> encode_jpeg_rgb(const std::uint8_t* rgb, int w, int h, int quality);
// Lossless WebP of 3-byte red, green, blue pixels (no alpha channel in the file); refuses a
// side beyond kMaxWebpSide with kWebpTooLargeText.
Result<std::string> encode_webp_rgb(const std::uint8_t* rgb, int w, int h);

Result<RgbaImage> decode_png(std::string_view bytes);
// Every row is given, also after a warning of the decoder (a file cut short, stray bytes:
// the rest is grey); CMYK and YCCK files come out as RGB, Adobe's inverted inks included.
Result<RgbaImage> decode_jpeg(std::string_view bytes);
// The same at one of the decoder's scaled sizes w x h (tjGetScalingFactors of the full size).
Result<RgbaImage> decode_jpeg_scaled(std::string_view bytes, int w, int h);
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
