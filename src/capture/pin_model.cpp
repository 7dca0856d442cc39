/*
 * Works out how a pinned window zooms, where it sits and when its close box takes a press, and
 * records which pins are shown. A PinModel carries its zoom and hover flag from call to call:
 * in_close_box relies on the last update_hover, and wheel starts from the zoom of the previous
 * step. The handle list is guarded by a mutex, while the count and the last handle are atomics
 * updated after it.
 */
#include "capture/pin_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace zav {

namespace {
std::atomic<std::int64_t> g_open_pins{0};
std::atomic<std::uint64_t> g_last_pin{0};

struct PinHandles {
    std::mutex mutex;
    std::vector<std::uint64_t> open;
};
PinHandles& pin_handles() {
    static PinHandles handles;
    return handles;
}
}  // namespace

float next_pin_zoom(float zoom, int wheel_delta) {
    float z = zoom * (wheel_delta > 0 ? kPinZoomIn : kPinZoomOut);
    z = std::clamp(z, kPinZoomMin, kPinZoomMax);
    // Pulls 1 x 1.1 x 0.90909094 back to exactly 1. A single step from 1 gives 1.1 or about 0.909,
    // both outside the band, so the snap cannot trap the zoom.
    if (std::fabs(z - 1.0f) < kPinZoomSnap) z = 1.0f;
    return z;
}

Rect initial_pin_rect(int x, int y, int w, int h, bool test_mode) {
    if (test_mode) return {-20000, -20000, w - 20000, h - 20000};
    return offset_rect(Rect{0, 0, w, h}, x, y);
}

PinModel::PinModel(int w, int h, float scale) : m_w(w), m_h(h), m_scale(scale) {}

int PinModel::close_box_side() const { return scaled_int(kPinCloseBox * m_scale); }

int PinModel::glyph_height() const { return scaled_int(kPinGlyph * m_scale); }

bool PinModel::update_hover(const Rect& window, std::optional<Point> pointer) {
    bool hover = pointer && window.contains(*pointer);
    if (hover == m_hover) return false;
    m_hover = hover;
    return true;
}

bool PinModel::in_close_box(const Rect& window, Point p) const {
    if (!m_hover) return false;
    std::int64_t b = close_box_side();
    return window.right - b <= p.x && p.x < window.right && window.top <= p.y &&
           p.y < window.top + b;
}

Rect PinModel::wheel(const Rect& window, int wheel_delta, Point p) {
    m_zoom = next_pin_zoom(m_zoom, wheel_delta);
    // Sized from the image, not from the current window, so truncation does not add up over many
    // steps.
    int nw = std::max(scaled_int(float(m_w) * m_zoom), kPinMinSide);
    int nh = std::max(scaled_int(float(m_h) * m_zoom), kPinMinSide);
    // The cursor keeps its share of the width: at x 50 in a window from 0 to 200 that is 0.25, so
    // a new width of 220 puts left at 50 - 55 = -5.
    float fx = float(std::int64_t(p.x) - window.left) / float(std::max<std::int64_t>(window.width(), 1));
    float fy = float(std::int64_t(p.y) - window.top) / float(std::max<std::int64_t>(window.height(), 1));
    std::int64_t left = std::int64_t(p.x) - scaled_int(float(nw) * fx);
    std::int64_t top = std::int64_t(p.y) - scaled_int(float(nh) * fy);
    return offset_rect(Rect{0, 0, nw, nh}, left, top);
}

void note_pin_shown(std::uint64_t handle) {
    {
        auto& h = pin_handles();
        std::lock_guard lock(h.mutex);
        h.open.push_back(handle);
    }
    g_open_pins.fetch_add(1);
    g_last_pin.exchange(handle);
}

void note_pin_closed(std::uint64_t handle) {
    {
        auto& h = pin_handles();
        std::lock_guard lock(h.mutex);
        if (auto it = std::ranges::find(h.open, handle); it != h.open.end()) h.open.erase(it);
    }
    g_open_pins.fetch_sub(1);
}

std::vector<std::uint64_t> open_pin_handles() {
    auto& h = pin_handles();
    std::lock_guard lock(h.mutex);
    return h.open;
}

std::int64_t open_pins() { return g_open_pins.load(); }

std::uint64_t last_pin() { return g_last_pin.load(); }

}  // namespace zav
