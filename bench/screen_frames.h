#pragma once
// Synthetic screen content for the recording benchmarks: flat panels, a title bar, lines of
// "glyphs" and a window that moves across the picture, in top-down BGRA. A few frames are made
// ahead of time and cycled, so that making them is not measured.
#include <cstdint>
#include <vector>

namespace zav::bench {

inline std::vector<std::uint8_t> screen_frame(int w, int h, int n) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    std::uint32_t seed = 12345;
    const int box_x = (n * 24) % (w / 2), box_y = h / 3 + (n * 6) % (h / 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t r = 240, g = 240, b = 245;
            if (y < h / 20) { r = 30; g = 34; b = 42; }
            else if (x < w / 7) { r = 52; g = 58; b = 70; }
            if ((y / 10) % 3 == 1 && x > w / 5 && x % 9 < 6) {
                seed = seed * 1103515245u + 12345u;
                if ((seed >> 16) % 3 == 0) { r = g = b = 20; }
            }
            if (x >= box_x && x < box_x + w / 3 && y >= box_y && y < box_y + h / 4) {
                r = static_cast<std::uint8_t>(60 + (x - box_x) % 120);
                g = static_cast<std::uint8_t>(90 + n % 60);
                b = static_cast<std::uint8_t>(200 - (y - box_y) % 100);
            }
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    }
    return px;
}

inline std::vector<std::vector<std::uint8_t>> screen_frames(int w, int h, int count) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < count; ++i) frames.push_back(screen_frame(w, h, i));
    return frames;
}

}  // namespace zav::bench
