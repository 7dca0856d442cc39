#pragma once
// A strict reader of Windows bitmap files, written by hand because no well-kept library reads
// them. Any thread.
//
// Accepted: the file header "BM" followed by a core (12 bytes), info (40), 52, 56, V4 (108) or
// V5 (124) header; 1, 4 and 8 bits per pixel with a palette, 16, 24 and 32 bits per pixel
// uncompressed or with bit-field masks; rows bottom-up (positive height) or top-down (negative).
// Refused with an error text: run-length and embedded JPEG/PNG compression, dimensions past
// kMaxImageSide, masks that overlap or are not contiguous, a palette or pixel array that does
// not fit inside the file, palette indices past the palette. Nothing is allocated for the
// pixels before the file is known to hold all of them.
#include <cstdint>
#include <functional>
#include <string_view>

#include "library/image_codec.h"

namespace zav {

// Decodes a whole BMP file into red, green, blue, alpha pixels. Alpha comes from an alpha mask
// when the header has one (a picture whose alpha is zero everywhere is taken as opaque, as
// viewers show it); otherwise every pixel is opaque.
Result<RgbaImage> decode_bmp(std::string_view bytes);

// The same picture handed out row by row, top-down, for callers that never hold all of it:
// begin gets the size once the file is known to hold every pixel (false stops the decode with
// an error), then row gets each row of w red, green, blue, alpha pixels. A palette index past
// the palette fails the decode midway, after some rows went out.
Status decode_bmp_rows(std::string_view bytes, const std::function<bool(int w, int h)>& begin,
                       const std::function<void(const std::uint8_t* rgba)>& row);

}  // namespace zav
