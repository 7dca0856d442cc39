#pragma once
// The size of a thumbnail: a picture fitted into 480 x 320. Pure; any thread.
namespace zav {

inline constexpr int kThumbMaxWidth = 480;
inline constexpr int kThumbMaxHeight = 320;

struct ThumbSize {
    int w = 0;
    int h = 0;
    bool operator==(const ThumbSize&) const = default;
};

// The thumbnail size of a w x h picture (both at least 1): the scale is the smallest of
// 480 / w, 320 / h and 1, every step in 32-bit float, each side truncated and at least 1. A
// picture is never enlarged; float rounding may leave the limited side one pixel short.
ThumbSize thumb_fit(int w, int h);

}  // namespace zav
