/*
 * Reduces an RGB picture by adding weighted source pixels into 64-bit sums and dividing once at
 * the end. The calls must come in order: begin sets the sizes and clears the sums, row is called
 * once per source row from the top, and finish divides. downscale_area runs that sequence over a
 * picture in memory.
 */
#include "library/area_downscaler.h"

#include <algorithm>
#include <new>

namespace zav {

bool AreaDownscaler::begin(int w, int h) {
    if (w < 1 || h < 1 || m_want_w < 1 || m_want_h < 1) return false;
    m_w = w;
    m_h = h;
    m_out_w = std::min(m_want_w, w);
    m_out_h = std::min(m_want_h, h);
    // Sizes, row counter and sums are all set anew, so one object can take another picture after
    // this.
    m_y = 0;
    try {
        const std::size_t ow = static_cast<std::size_t>(m_out_w);
        m_acc.assign(ow * static_cast<std::size_t>(m_out_h) * 3, 0);
        // 32 bits are enough for one row: the horizontal weights of an output pixel sum to w, so a
        // sum is at most 255 * w. The sums over all rows reach 255 * w * h and need 64.
        m_row.assign(ow * 3, 0);
        m_columns.resize(static_cast<std::size_t>(w));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int x = 0; x < w; ++x) m_columns[x] = split(x, w, m_out_w);
    return true;
}

void AreaDownscaler::row(const std::uint8_t* src) noexcept {
    if (m_y >= m_h) return;
    std::fill(m_row.begin(), m_row.end(), 0u);
    for (int x = 0; x < m_w; ++x, src += 3) {
        const Split& c = m_columns[x];
        std::uint32_t* near = &m_row[static_cast<std::size_t>(c.first) * 3];
        for (int k = 0; k < 3; ++k) near[k] += c.near * src[k];
        // The test is needed for memory as well as speed: in the last output column far is 0, and
        // near[3 + k] would lie past the end of m_row.
        if (c.far)
            for (int k = 0; k < 3; ++k) near[3 + k] += c.far * src[k];
    }
    const std::size_t ow = static_cast<std::size_t>(m_out_w);
    const Split r = split(m_y, m_h, m_out_h);
    std::uint64_t* dst = &m_acc[static_cast<std::size_t>(r.first) * ow * 3];
    for (std::size_t i = 0; i < ow * 3; ++i) dst[i] += std::uint64_t(r.near) * m_row[i];
    // The same holds downwards: the last output row has no row after it in m_acc.
    if (r.far) {
        dst += ow * 3;
        for (std::size_t i = 0; i < ow * 3; ++i) dst[i] += std::uint64_t(r.far) * m_row[i];
    }
    ++m_y;
}

std::vector<std::uint8_t> AreaDownscaler::finish() const {
    if (m_h < 1 || m_y != m_h) return {};
    const std::uint64_t total = std::uint64_t(m_w) * std::uint64_t(m_h);
    std::vector<std::uint8_t> out(m_acc.size());
    // Adding half the divisor rounds to nearest instead of down.
    for (std::size_t i = 0; i < m_acc.size(); ++i) out[i] = static_cast<std::uint8_t>((m_acc[i] + total / 2) / total);
    return out;
}

// Reducing 5 pixels to 2, source pixel 2 covers units 4 to 6 and the output edge is at 5, so it
// gives weight 1 to output 0 and 1 to output 1. As out is not larger than src, a source pixel
// touches two output pixels at most.
AreaDownscaler::Split AreaDownscaler::split(std::int64_t i, std::int64_t src, std::int64_t out) {
    const std::int64_t start = i * out, end = start + out;
    const std::int64_t first = start / src;
    const std::int64_t edge = (first + 1) * src;
    if (end <= edge) return Split{static_cast<int>(first), static_cast<std::uint32_t>(out), 0};
    return Split{static_cast<int>(first), static_cast<std::uint32_t>(edge - start), static_cast<std::uint32_t>(end - edge)};
}

std::vector<std::uint8_t> downscale_area(std::span<const std::uint8_t> rgb, int w, int h, int out_w, int out_h) {
    if (w < 1 || h < 1 || out_w < 1 || out_h < 1 || out_w > w || out_h > h ||
        rgb.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3)
        return {};
    AreaDownscaler scaler(out_w, out_h);
    if (!scaler.begin(w, h)) return {};
    const std::size_t stride = static_cast<std::size_t>(w) * 3;
    for (int y = 0; y < h; ++y) scaler.row(rgb.data() + static_cast<std::size_t>(y) * stride);
    return scaler.finish();
}

}  // namespace zav
