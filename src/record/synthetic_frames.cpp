#include "record/synthetic_frames.h"

#include <cstring>

namespace zav {

std::uint32_t synthetic_pixel(std::uint32_t counter, std::uint32_t width, std::uint32_t height, std::uint32_t j,
                              std::uint32_t i) {
    if (width == 0) return 0xFF808080u;
    // 64-bit product: the counter runs for the whole recording and must wrap like the pattern.
    const std::uint64_t g = (static_cast<std::uint64_t>(counter) * 8) % width;
    if (g <= j && j < g + 8) return 0xFFFFFFFFu;
    const bool left = j < width / 2;
    const bool top = i < height / 2;
    if (left && top) return 0xFFDC2828u;
    if (left) return 0xFF1E5AD2u;
    if (top) return 0xFF28B43Cu;
    return 0xFF808080u;
}

Result<bool> SyntheticFrameSource::next_frame(std::uint8_t* pixels) {
    for (std::uint32_t i = 0; i < m_height; ++i) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(i) * m_width * 4;
        for (std::uint32_t j = 0; j < m_width; ++j) {
            const std::uint32_t v = synthetic_pixel(m_counter, m_width, m_height, j, i);
            // Little-endian memory order of the number: blue, green, red, alpha.
            row[j * 4 + 0] = static_cast<std::uint8_t>(v);
            row[j * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
            row[j * 4 + 2] = static_cast<std::uint8_t>(v >> 16);
            row[j * 4 + 3] = static_cast<std::uint8_t>(v >> 24);
        }
    }
    ++m_counter;
    return true;
}

}  // namespace zav
