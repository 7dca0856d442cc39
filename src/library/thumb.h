#pragma once
// Library thumbnails: the fit of a picture into 480 x 320, the area-averaging downscale, the
// thumbnail file of an item and make_thumbnail, which makes, stores and records one.
//
// Threads: any thread but the main loop (decoding, scaling and encoding block). Nothing here
// keeps state; two calls for the same item may run at once and both end with the same file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "library/items.h"

namespace zav {

inline constexpr int kThumbMaxWidth = 480;
inline constexpr int kThumbMaxHeight = 320;
inline constexpr int kThumbQuality = 82;

struct ThumbSize {
    int w = 0;
    int h = 0;
    bool operator==(const ThumbSize&) const = default;
};

// The thumbnail size of a w x h picture (both at least 1): the scale is the smallest of
// 480 / w, 320 / h and 1, every step in 32-bit float, each side truncated and at least 1. A
// picture is never enlarged; float rounding may leave the limited side one pixel short.
ThumbSize thumb_fit(int w, int h);

// Reduces w x h pixels of 3 bytes (red, green, blue) to out_w x out_h (not larger than the
// source) by area averaging: each output pixel is the rounded mean of the source area it
// covers, source pixels cut by an output edge counted by the part that lies inside. Answers
// nothing for sizes that do not fit that contract or a buffer of another length.
std::vector<std::uint8_t> downscale_area(std::span<const std::uint8_t> rgb, int w, int h, int out_w, int out_h);

// The thumbnail file of an id, <data dir>/thumbs/<id>.jpg; creates the "thumbs" folder with
// its parents on every call (a failure is ignored).
std::filesystem::path thumb_path(std::int64_t id);

// Pixels already in memory: w x h pixels of 3 bytes (red, green, blue), rows top-down.
struct RgbPixels {
    std::span<const std::uint8_t> rgb;
    int w = 0;
    int h = 0;
};

// Makes the thumbnail of an item, writes it to thumb_path (replacing an older one) and, when
// the database is open, records it (thumb = mtime, and the measured w, h and ms). The source
// is the given pixels, else the first frame of a "video" item, else the item's image file.
// Answers the JPEG bytes, or none when the source cannot be read or the file not written;
// nothing is logged.
std::optional<std::string> make_thumbnail(const LibraryItem& item, std::optional<RgbPixels> pixels);

}  // namespace zav
