#pragma once
// BMP files made byte by byte for the reader's tests, so a case states only the fields it needs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zav::test {

// Builds a BMP file: header size, dimensions, depth, compression, the masks after a 40-byte
// header (or inside a larger one), a palette of blue, green, red entries, and the pixel array
// exactly as stored (rows already padded and ordered).
struct BmpSpec {
    std::uint32_t header = 40;
    std::int32_t w = 1, h = 1;
    std::uint16_t planes = 1, bpp = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks = {};  // 3 or 4
    std::vector<std::array<std::uint8_t, 3>> palette = {};
    std::uint32_t colors_used = 0;
    std::string pixels = {};
};

inline void put(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    if (s.size() < at + bytes) s.resize(at + bytes, '\0');
    for (int i = 0; i < bytes; ++i) s[at + i] = char(v >> (8 * i));
}

inline std::string make_bmp(const BmpSpec& b) {
    std::string s(14 + b.header, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put(s, 14, b.header, 4);
    if (b.header == 12) {
        put(s, 18, static_cast<std::uint32_t>(b.w), 2);
        put(s, 20, static_cast<std::uint32_t>(b.h), 2);
        put(s, 22, b.planes, 2);
        put(s, 24, b.bpp, 2);
    } else {
        put(s, 18, static_cast<std::uint32_t>(b.w), 4);
        put(s, 22, static_cast<std::uint32_t>(b.h), 4);
        put(s, 26, b.planes, 2);
        put(s, 28, b.bpp, 2);
        put(s, 30, b.compression, 4);
        put(s, 46, b.colors_used, 4);
        for (std::size_t i = 0; i < b.masks.size(); ++i) {
            if (b.header == 40) s.resize(std::max(s.size(), 54 + 4 * (i + 1)), '\0');
            put(s, 54 + 4 * i, b.masks[i], 4);
        }
    }
    for (const auto& c : b.palette) {
        s += char(c[0]);
        s += char(c[1]);
        s += char(c[2]);
        if (b.header != 12) s += '\0';
    }
    put(s, 10, static_cast<std::uint32_t>(s.size()), 4);
    s += b.pixels;
    put(s, 2, static_cast<std::uint32_t>(s.size()), 4);
    return s;
}

}  // namespace zav::test
