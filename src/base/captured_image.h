#pragma once
// A screen picture: w x h pixels of 4 bytes in blue, green, red, alpha order, rows top-down
// with no gap (stride w * 4), alpha 255, placed at (x, y) on the virtual screen. An image is
// never changed once made; holders share it through ImagePtr. Any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/rect.h"
#include "base/result.h"

namespace zav {

struct CapturedImage {
    std::vector<std::uint8_t> pixels;
    int x = 0, y = 0;
    int w = 0, h = 0;

    Rect rect() const { return {x, y, int(std::int64_t(x) + w), int(std::int64_t(y) + h)}; }
    std::size_t stride() const { return std::size_t(w) * 4; }
};

using ImagePtr = std::shared_ptr<const CapturedImage>;

// The largest picture the program makes: 2^28 pixels (1 GiB of pixels), far beyond any real
// virtual screen, so that a bogus size fails instead of exhausting memory.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t(1) << 28;

// The byte size of a w x h picture, computed in 64 bits. Fails with "vung rong" when w or h is
// not positive and with "anh qua lon" beyond kMaxImagePixels.
Result<std::size_t> image_byte_size(std::int64_t w, std::int64_t h);

// Wraps pixels into a shared image; fails when the size is refused by image_byte_size or the
// buffer does not hold exactly w * h * 4 bytes ("du lieu anh sai").
Result<ImagePtr> make_image(int x, int y, int w, int h, std::vector<std::uint8_t> pixels);

// The part of an image inside rect (virtual-screen coordinates), as a new image placed at the
// part's corner. Fails with "vung rong" when rect does not overlap the image.
Result<ImagePtr> crop_image(const CapturedImage& image, const Rect& rect);

// Copies `bytes` bytes of 4-byte pixels from src to dst with the first and third byte swapped and
// every pixel made opaque: BGRA to RGBA (or back) with alpha 255. Any thread.
void swap_red_blue_opaque(const std::uint8_t* src, char* dst, std::size_t bytes);

}  // namespace zav
