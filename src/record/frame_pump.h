#pragma once
// The picture side of a recording's frame loop, in plain CPU code on BGRA memory: the output
// size of a source, the click markers (made by the test command's click or by pointer presses,
// dragged while a button is held, faded over half a second), the area-average downscale and the
// drawing of the markers into the output frame.
//
// Pure functions on the caller's buffers; any thread. The frame loop calls them on the
// recording thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "record/recording_control.h"

namespace zav {

inline constexpr std::uint32_t kMaxOutputSide = 4096;
inline constexpr std::uint32_t kMinSourceSide = 64;

// A marker lives 0.5 s after it was made or last moved (ticks of 100 ns).
inline constexpr std::int64_t kMarkerLife = 5'000'000;

struct RecordingSizes {
    std::uint32_t even_w = 0, even_h = 0;  // the source size rounded down to even
    std::uint32_t out_w = 0, out_h = 0;    // the encoded size: even, no side above 4096
    float scale = 1.0f;                    // out / even; exactly 1.0 when not scaled
    bool scaled() const { return scale < 1.0f; }
};

// The sizes of a source of w × h pixels (negative sides count as 0); none when a side of the
// even size is below 64 (the recording then fails with "small").
std::optional<RecordingSizes> recording_sizes(std::int64_t w, std::int64_t h);

struct ClickMarker {
    float x = 0, y = 0;  // pixels from the target's top-left corner, before scaling
    std::int64_t t = 0;  // when it was made or last moved
    bool operator==(const ClickMarker&) const = default;
};

// One poll of the real pointer: the combined button bits (platform::kButtonHeld and
// platform::kButtonPressed) and the pointer relative to the target's top-left corner.
struct ButtonSample {
    std::uint32_t buttons = 0;
    std::int32_t x = 0, y = 0;
};

// The marker step of one written frame: drops markers older than kMarkerLife, appends the
// pending click (if any), then for a real source applies the button poll: nothing when no
// button is down; a held button without a new press moves the newest marker to the pointer and
// renews it; a press (or a held button with no marker yet) appends a new marker.
void step_click_markers(std::vector<ClickMarker>& markers, std::int64_t now, std::optional<ClickPoint> pending,
                        std::optional<ButtonSample> real);

// How one marker is drawn at now in the output frame.
struct MarkerRing {
    float cx = 0, cy = 0;   // centre in output pixels
    float radius = 0;       // (14 + 12 age) k
    float stroke = 0;       // 3 k
    float fill_alpha = 0;   // (1 - age) 0.45
    float line_alpha = 0;   // (1 - age²) 0.95
};
// age = clamp((now - t) / kMarkerLife, 0, 1); out_scale maps target pixels to output pixels and
// k (out_scale times the monitor's scale) sizes the ring.
MarkerRing marker_ring(const ClickMarker& marker, std::int64_t now, float out_scale, float k);

// The ring colour: red 1.0, green 0.78, blue 0.1.
inline constexpr std::uint8_t kRingBlue = 26, kRingGreen = 199, kRingRed = 255;

// Blends the filled disc and then its outline into a BGRA frame (alpha untouched), with one
// pixel of edge smoothing; pixels outside the frame are skipped.
void draw_marker_ring(std::uint8_t* bgra, std::size_t stride, std::uint32_t w, std::uint32_t h, const MarkerRing& ring);

// Area-average downscale (or plain copy at the same size) of a BGRA picture.
void scale_frame(const std::uint8_t* src, std::size_t src_stride, std::uint32_t src_w, std::uint32_t src_h,
                 std::uint8_t* dst, std::size_t dst_stride, std::uint32_t dst_w, std::uint32_t dst_h);

// The overlay step: the capture picture (the even size) copied or scaled into the output frame
// (the output size), then every marker drawn in list order.
void overlay_frame(const std::uint8_t* capture, std::size_t capture_stride, const RecordingSizes& sizes,
                   std::uint8_t* out, const std::vector<ClickMarker>& markers, std::int64_t now, float k);

}  // namespace zav
