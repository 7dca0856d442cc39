#pragma once
// Library thumbnails: make_thumbnail, which makes, stores and records one. The pieces it runs
// have files of their own: the fit (thumb_fit.h), the downscale (area_downscaler.h), the
// sources (thumb_source.h) and their shared decode budget (decode_budget.h).
//
// Threads: any thread but the main loop (decoding, scaling and encoding block). Nothing here
// keeps state; two calls for the same item may run at once and both end with the same file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "library/items.h"
#include "library/thumb_fit.h"

namespace zav {

inline constexpr int kThumbQuality = 82;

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
