/*
 * Checks picture sizes, wraps pixel buffers as shared images, and crops or recolours pixels.
 * crop_image copies rows into a new buffer and passes it to make_image; both rely on
 * image_byte_size for the limits, so an image made here has a buffer that matches its w and h.
 */
#include "base/captured_image.h"

#include <cstring>

namespace zav {

Result<std::size_t> image_byte_size(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0) return fail("vung rong");
    // Both factors are checked before multiplying, so the product cannot overflow.
    if (w > kMaxImagePixels || h > kMaxImagePixels || w * h > kMaxImagePixels) return fail("anh qua lon");
    return std::size_t(w * h * 4);
}

Result<ImagePtr> make_image(int x, int y, int w, int h, std::vector<std::uint8_t> pixels) {
    auto bytes = image_byte_size(w, h);
    if (!bytes) return std::unexpected(bytes.error());
    if (pixels.size() != *bytes) return fail("du lieu anh sai");
    auto image = std::make_shared<CapturedImage>();
    image->pixels = std::move(pixels);
    image->x = x;
    image->y = y;
    image->w = w;
    image->h = h;
    return ImagePtr(std::move(image));
}

Result<ImagePtr> crop_image(const CapturedImage& image, const Rect& rect) {
    // Clipping to the image first keeps the row copies below inside the source buffer.
    const Rect part = intersect(image.rect(), rect);
    if (part.empty()) return fail("vung rong");
    auto bytes = image_byte_size(part.width(), part.height());
    if (!bytes) return std::unexpected(bytes.error());
    std::vector<std::uint8_t> out(*bytes);
    const std::size_t row = std::size_t(part.width()) * 4;
    // Offsets are relative to the image's corner: with image.x = -100 and part.left = -60 the copy
    // starts 40 pixels in, at byte 160 of the row.
    const std::size_t src_x = std::size_t(std::int64_t(part.left) - image.x) * 4;
    for (std::int64_t r = 0; r < part.height(); ++r) {
        const std::size_t src_row = std::size_t(std::int64_t(part.top) - image.y + r);
        std::memcpy(out.data() + std::size_t(r) * row, image.pixels.data() + src_row * image.stride() + src_x, row);
    }
    return make_image(part.left, part.top, int(part.width()), int(part.height()), std::move(out));
}

// The buffers must not be the same: writing dst[i] would destroy the byte that dst[i + 2] needs.
// Leftover bytes short of a whole pixel are not copied, so bytes = 10 handles 8.
void swap_red_blue_opaque(const std::uint8_t* src, char* dst, std::size_t bytes) {
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
        dst[i] = static_cast<char>(src[i + 2]);
        dst[i + 1] = static_cast<char>(src[i + 1]);
        dst[i + 2] = static_cast<char>(src[i]);
        dst[i + 3] = static_cast<char>(0xFF);
    }
}

}  // namespace zav
