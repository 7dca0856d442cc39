/*
 * Sizes, marks and paints the output frames of a recording. The sizes from recording_sizes steer
 * overlay_frame, which fills the whole output buffer through scale_frame before a ring is drawn,
 * because blending mixes with the pixels already there. step_click_markers edits the caller's
 * marker list, and overlay_frame turns that list into rings with marker_ring and draw_marker_ring.
 * Nothing is kept here between calls: the list and the buffers belong to the caller.
 */
#include "record/frame_pump.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/pointer_buttons.h"

namespace zav {

std::optional<RecordingSizes> recording_sizes(std::int64_t w, std::int64_t h) {
    // Clamping first keeps the cast in range; clearing the low bit then rounds down, so 1367
    // becomes 1366 and -5 becomes 0.
    const auto even = [](std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 1 << 30) & ~1); };
    RecordingSizes s;
    s.even_w = even(w);
    s.even_h = even(h);
    if (s.even_w < kMinSourceSide || s.even_h < kMinSourceSide) return std::nullopt;
    const std::uint32_t larger = std::max(s.even_w, s.even_h);
    // 5120 × 1440 gives 4096 / 5120 = 0.8, so 4096 × 1152 comes out. The cap of 1 means a small
    // source is never enlarged.
    s.scale = std::min(static_cast<float>(kMaxOutputSide) / static_cast<float>(larger), 1.0f);
    if (s.scale < 1.0f) {
        s.out_w = static_cast<std::uint32_t>(static_cast<float>(s.even_w) * s.scale) & ~1u;
        s.out_h = static_cast<std::uint32_t>(static_cast<float>(s.even_h) * s.scale) & ~1u;
    } else {
        s.out_w = s.even_w;
        s.out_h = s.even_h;
    }
    return s;
}

void step_click_markers(std::vector<ClickMarker>& markers, std::int64_t now, std::optional<ClickPoint> pending,
                        std::optional<ButtonSample> real) {
    // Drops a marker from an age of exactly kMarkerLife, when both its alphas have reached 0; at
    // 4,999,999 ticks it still stays.
    std::erase_if(markers, [now](const ClickMarker& m) { return now - m.t > kMarkerLife - 1; });
    // Goes in before the button poll, so a button held in the same step drags this new marker.
    if (pending) markers.push_back({static_cast<float>(pending->x), static_cast<float>(pending->y), now});
    if (!real || real->buttons == 0) return;
    const ClickMarker at{static_cast<float>(real->x), static_cast<float>(real->y), now};
    // Each held poll also renews the time, so a dragged ring stays at age 0 and starts to fade
    // only after release.
    if ((real->buttons & platform::kButtonPressed) == 0 && !markers.empty()) markers.back() = at;
    else markers.push_back(at);
}

MarkerRing marker_ring(const ClickMarker& marker, std::int64_t now, float out_scale, float k) {
    // A marker 2,500,000 ticks old has age 0.5: with k = 1 its radius is 20, its fill alpha 0.225
    // and its line alpha 0.7125, so the outline outlasts the disc.
    const float age = std::clamp(static_cast<float>(now - marker.t) / static_cast<float>(kMarkerLife), 0.0f, 1.0f);
    MarkerRing r;
    r.cx = marker.x * out_scale;
    r.cy = marker.y * out_scale;
    r.radius = (14.0f + 12.0f * age) * k;
    r.stroke = 3.0f * k;
    r.fill_alpha = (1.0f - age) * 0.45f;
    r.line_alpha = (1.0f - age * age) * 0.95f;
    return r;
}

namespace {

void blend(std::uint8_t* p, float a) {
    if (a <= 0.0f) return;
    a = std::min(a, 1.0f);
    const auto mix = [a](std::uint8_t dst, std::uint8_t src) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(dst) * (1.0f - a) + static_cast<float>(src) * a));
    };
    p[0] = mix(p[0], kRingBlue);
    p[1] = mix(p[1], kRingGreen);
    p[2] = mix(p[2], kRingRed);
}

}  // namespace

void draw_marker_ring(std::uint8_t* bgra, std::size_t stride, std::uint32_t w, std::uint32_t h, const MarkerRing& ring) {
    // Written as a negated comparison so that a NaN radius is refused too; a centre that is not
    // finite could not be cast to a pixel index.
    if (!(ring.radius > 0.0f) || !std::isfinite(ring.cx) || !std::isfinite(ring.cy)) return;
    const float half = ring.stroke / 2.0f;
    const float reach = ring.radius + half + 1.0f;
    const auto lo = [](float v) { return static_cast<std::int64_t>(std::floor(v)); };
    // The box is clipped to the frame with x1 and y1 exclusive, so a ring wholly outside gives an
    // empty loop.
    const std::int64_t x0 = std::max<std::int64_t>(0, lo(ring.cx - reach));
    const std::int64_t y0 = std::max<std::int64_t>(0, lo(ring.cy - reach));
    const std::int64_t x1 = std::min<std::int64_t>(w, lo(ring.cx + reach) + 1);
    const std::int64_t y1 = std::min<std::int64_t>(h, lo(ring.cy + reach) + 1);
    // A stroke thinner than a pixel can cover only its own width: at 0.6 the line's coverage stops
    // at 0.6.
    const float band = std::min(ring.stroke, 1.0f);
    for (std::int64_t y = y0; y < y1; ++y) {
        std::uint8_t* row = bgra + static_cast<std::size_t>(y) * stride;
        for (std::int64_t x = x0; x < x1; ++x) {
            // Coverage is measured at the pixel's centre, one pixel wide at the edges.
            const float dx = static_cast<float>(x) + 0.5f - ring.cx;
            const float dy = static_cast<float>(y) + 0.5f - ring.cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            // With radius 20 the coverage is 1 at distance 19.5, 0.5 at 20 and 0 at 20.5.
            const float fill = std::clamp(ring.radius - d + 0.5f, 0.0f, 1.0f);
            const float line =
                std::clamp(std::min(d - (ring.radius - half), (ring.radius + half) - d) + 0.5f, 0.0f, band);
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            blend(p, fill * ring.fill_alpha);
            blend(p, line * ring.line_alpha);
        }
    }
}

void scale_frame(const std::uint8_t* src, std::size_t src_stride, std::uint32_t src_w, std::uint32_t src_h,
                 std::uint8_t* dst, std::size_t dst_stride, std::uint32_t dst_w, std::uint32_t dst_h) {
    if (src_w == dst_w && src_h == dst_h) {
        // Row by row, because the two strides may differ.
        for (std::uint32_t y = 0; y < src_h; ++y)
            std::memcpy(dst + y * dst_stride, src + y * src_stride, static_cast<std::size_t>(src_w) * 4);
        return;
    }
    // libyuv's "ARGB" is blue, green, red, alpha in memory: the frame's own order.
    libyuv::ARGBScale(src, static_cast<int>(src_stride), static_cast<int>(src_w), static_cast<int>(src_h), dst,
                      static_cast<int>(dst_stride), static_cast<int>(dst_w), static_cast<int>(dst_h), libyuv::kFilterBox);
}

void overlay_frame(const std::uint8_t* capture, std::size_t capture_stride, const RecordingSizes& sizes,
                   std::uint8_t* out, const std::vector<ClickMarker>& markers, std::int64_t now, float k) {
    const std::size_t out_stride = static_cast<std::size_t>(sizes.out_w) * 4;
    scale_frame(capture, capture_stride, sizes.even_w, sizes.even_h, out, out_stride, sizes.out_w, sizes.out_h);
    // Taken from the real widths, not sizes.scale, since out_w was rounded down to even after
    // scaling.
    const float out_scale = sizes.scaled() ? static_cast<float>(sizes.out_w) / static_cast<float>(sizes.even_w) : 1.0f;
    for (const auto& m : markers)
        draw_marker_ring(out, out_stride, sizes.out_w, sizes.out_h, marker_ring(m, now, out_scale, k));
}

}  // namespace zav
