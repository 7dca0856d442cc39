#pragma once
// Rectangles and points in physical pixels of the virtual screen. Right and bottom are
// exclusive; a point lies in a rectangle when left <= x < right and top <= y < bottom.
// Sizes and areas are computed in 64 bits, so no corner value can overflow them.
// Plain values: any thread.
#include <algorithm>
#include <cstdint>

namespace zav {

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;

    std::int64_t width() const { return std::int64_t(right) - left; }
    std::int64_t height() const { return std::int64_t(bottom) - top; }
    // True when the rectangle covers no pixel.
    bool empty() const { return right <= left || bottom <= top; }
    // Covered pixels; 0 for an empty rectangle.
    std::int64_t area() const { return empty() ? 0 : width() * height(); }
    bool contains(Point p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
};

// The common part of two rectangles; the zero rectangle when they do not overlap.
inline Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

// The smallest rectangle holding both; an empty operand is ignored.
inline Rect bounding_union(const Rect& a, const Rect& b) {
    if (a.empty()) return b.empty() ? Rect{} : b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// The rectangle moved by (dx, dy), saturating at the 32-bit range.
inline Rect offset_rect(const Rect& r, std::int64_t dx, std::int64_t dy) {
    auto sat = [](std::int64_t v) {
        return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return {sat(r.left + dx), sat(r.top + dy), sat(r.right + dx), sat(r.bottom + dy)};
}

// A float size truncated toward zero: values beyond the 32-bit range saturate, NaN gives 0.
inline int scaled_int(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int(v);
}

}  // namespace zav
