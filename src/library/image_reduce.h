#pragma once
// Decoding a picture for a small preview without ever holding all of its pixels: PNG and BMP
// are read row by row, JPEG and WebP are decoded at a reduced size by their own libraries.
// A 16384 x 16384 file then costs a few rows instead of a gigabyte. Pure functions over bytes;
// any thread.
#include <cstdint>
#include <string_view>

#include "library/image_codec.h"

namespace zav {

struct PictureSize {
    int w = 0;
    int h = 0;
};

// The dimensions a file declares, read from its header alone (format by content, else by the
// extension, as decode_image chooses). Fails for an unknown format, a broken header or a size
// the decoders refuse.
Result<PictureSize> read_picture_size(std::string_view bytes, std::string_view ext);

// A colour channel of a pixel with the given alpha laid over white.
inline std::uint8_t over_white(unsigned channel, unsigned alpha) {
    return static_cast<std::uint8_t>(((255 - alpha) * 255 + channel * alpha) / 255);
}

// Receives a picture as rows of 3-byte red, green, blue pixels laid over white, top-down.
// Implementations must not throw: rows may arrive from inside a C library.
class RgbRowSink {
public:
    virtual ~RgbRowSink() = default;
    // The size of the rows to come, once before the first; false stops the decode.
    virtual bool begin(int w, int h) = 0;
    virtual void row(const std::uint8_t* rgb) noexcept = 0;
};

// Decodes a picture into sink. PNG and BMP rows come at the picture's own size; JPEG and WebP
// rows at a reduced size that is still at least min_w x min_h (or the full size when that is
// smaller). Fails with the decoder's text; an interlaced PNG is refused, since it cannot be
// read a row at a time. Rows already delivered before a failure are not taken back.
Status decode_reduced(std::string_view bytes, std::string_view ext, int min_w, int min_h, RgbRowSink& sink);

}  // namespace zav
