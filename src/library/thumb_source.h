#pragma once
// The picture a thumbnail is made from when no pixels are in hand: the first frame of a video,
// or an image file decoded whole when it is small enough and reduced while it is read when it
// is not. Threads: any thread but the main loop (decoding blocks).
#include <cstdint>
#include <optional>
#include <vector>

#include "library/items.h"

namespace zav {

struct ThumbSource {
    std::vector<std::uint8_t> rgb;  // w x h pixels of red, green, blue, rows top-down
    int w = 0;
    int h = 0;
    int full_w = 0;  // the picture's own size when rgb is already reduced; 0 when it is not
    int full_h = 0;
    std::int64_t ms = 0;  // the duration to record with the thumbnail
};

// The first frame of a "video" item and its duration; none when the file cannot be read.
std::optional<ThumbSource> video_thumb_source(const LibraryItem& item);

// The image's pixels already reduced to the thumbnail size (which a second fit leaves as it
// is), with the image's own size in full_w, full_h; none when the file is no readable picture.
std::optional<ThumbSource> image_thumb_source(const LibraryItem& item);

// Pictures up to this many pixels are decoded whole (about 7 bytes a pixel until they are
// reduced); larger ones row by row or at a reduced scale, which costs a few megabytes.
inline constexpr std::int64_t kWholeDecodePixels = std::int64_t(16) << 20;

// Test only: sets the largest picture decoded whole (kWholeDecodePixels unless set) and answers
// the one before. Any thread.
std::int64_t set_whole_decode_pixels_for_test(std::int64_t pixels);

}  // namespace zav
