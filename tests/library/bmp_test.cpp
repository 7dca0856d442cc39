#include "library/bmp.h"

#include <gtest/gtest.h>

#include <array>

namespace zav {
namespace {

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

void put(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    if (s.size() < at + bytes) s.resize(at + bytes, '\0');
    for (int i = 0; i < bytes; ++i) s[at + i] = char(v >> (8 * i));
}

std::string make_bmp(const BmpSpec& b) {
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

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += char(b);
    return s;
}

using Rgba = std::vector<std::uint8_t>;

struct GoodCase {
    const char* name;
    BmpSpec spec;
    int w, h;
    Rgba want;
};

TEST(DecodeBmp, ReadsTheCommonLayouts) {
    const GoodCase cases[] = {
        {"24-bit bottom-up with row padding",
         {.w = 3, .h = 2, .pixels = bytes({/* bottom row */ 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
                                           /* top row */ 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0})},
         3, 2, Rgba{12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}},
        {"32-bit top-down V5 with alpha",
         {.header = 124, .w = 2, .h = -1, .bpp = 32, .compression = 3,
          .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
          .pixels = bytes({1, 2, 3, 128, 4, 5, 6, 0})},
         2, 1, Rgba{3, 2, 1, 128, 6, 5, 4, 0}},
        {"32-bit alpha mask but all alpha zero is opaque",
         {.header = 124, .w = 1, .h = 1, .bpp = 32, .compression = 3,
          .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, .pixels = bytes({1, 2, 3, 0})},
         1, 1, Rgba{3, 2, 1, 255}},
        {"32-bit plain ignores the fourth byte",
         {.w = 1, .h = 1, .bpp = 32, .pixels = bytes({1, 2, 3, 0})}, 1, 1, Rgba{3, 2, 1, 255}},
        {"8-bit palette with colours used",
         {.w = 2, .h = 1, .bpp = 8, .palette = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}, .colors_used = 3,
          .pixels = bytes({2, 0, 0, 0})},
         2, 1, Rgba{0, 0, 255, 255, 255, 0, 0, 255}},
        {"1-bit across a byte boundary",
         {.w = 9, .h = 1, .bpp = 1, .palette = {{0, 0, 0}, {255, 255, 255}}, .pixels = bytes({0b10000001, 0b10000000, 0, 0})},
         9, 1,
         Rgba{255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
              255, 255, 255, 255, 255, 255, 255, 255}},
        {"16-bit 565 bit fields after a 40-byte header",
         {.w = 2, .h = 1, .bpp = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = bytes({0x00, 0xF8, 0x1F, 0x00})},
         2, 1, Rgba{255, 0, 0, 255, 0, 0, 255, 255}},
        {"core header",
         {.header = 12, .w = 1, .h = 1, .pixels = bytes({9, 8, 7, 0})}, 1, 1, Rgba{7, 8, 9, 255}},
        {"52-byte header with the alpha mask after it",
         {.header = 52, .w = 1, .h = 1, .bpp = 32, .compression = 6,
          .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, .pixels = bytes({1, 2, 3, 4})},
         1, 1, Rgba{3, 2, 1, 4}},
    };
    for (const auto& c : cases) {
        auto img = decode_bmp(make_bmp(c.spec));
        ASSERT_TRUE(img) << c.name << ": " << img.error();
        EXPECT_EQ(img->w, c.w) << c.name;
        EXPECT_EQ(img->h, c.h) << c.name;
        EXPECT_EQ(img->rgba, c.want) << c.name;
    }
}

TEST(DecodeBmp, RefusesBrokenOrUnsupportedFiles) {
    const BmpSpec ok{.w = 2, .h = 2, .pixels = std::string(16, '\0')};
    ASSERT_TRUE(decode_bmp(make_bmp(ok)));

    struct BadCase {
        const char* name;
        std::string file;
    };
    BmpSpec rle = ok;
    rle.bpp = 8;
    rle.compression = 1;
    rle.palette = {{0, 0, 0}};
    BmpSpec index = {.w = 1, .h = 1, .bpp = 8, .palette = {{0, 0, 0}, {1, 1, 1}}, .colors_used = 2,
                     .pixels = bytes({5, 0, 0, 0})};
    BmpSpec overlap = {.w = 1, .h = 1, .bpp = 32, .compression = 3, .masks = {0xFF00, 0xFF00, 0xFF},
                       .pixels = std::string(4, '\0')};
    BmpSpec gap = {.w = 1, .h = 1, .bpp = 32, .compression = 3, .masks = {0xF0F00000, 0xFF00, 0xFF},
                   .pixels = std::string(4, '\0')};
    BmpSpec zero_width = ok;
    zero_width.w = 0;
    BmpSpec planes = ok;
    planes.planes = 2;
    BmpSpec big_palette = {.w = 1, .h = 1, .bpp = 1, .colors_used = 3, .pixels = std::string(4, '\0')};
    BmpSpec most_negative = ok;
    most_negative.h = INT32_MIN;
    std::string truncated = make_bmp(ok);
    truncated.resize(truncated.size() - 1);
    std::string bad_offset = make_bmp(ok);
    put(bad_offset, 10, 20, 4);  // points inside the info header

    std::string alpha_past_end(66, '\0');
    alpha_past_end[0] = 'B';
    alpha_past_end[1] = 'M';
    put(alpha_past_end, 2, 66, 4);
    put(alpha_past_end, 10, 66, 4);
    put(alpha_past_end, 14, 52, 4);
    put(alpha_past_end, 18, 1, 4);
    put(alpha_past_end, 22, 1, 4);
    put(alpha_past_end, 26, 1, 2);
    put(alpha_past_end, 28, 32, 2);
    put(alpha_past_end, 30, 6, 4);
    put(alpha_past_end, 54, 0x00FF0000, 4);
    put(alpha_past_end, 58, 0x0000FF00, 4);
    put(alpha_past_end, 62, 0x000000FF, 4);
    ASSERT_EQ(alpha_past_end.size(), 66u);

    const BadCase cases[] = {
        {"run-length compression", make_bmp(rle)},
        {"palette index past the palette", make_bmp(index)},
        {"overlapping masks", make_bmp(overlap)},
        {"mask with a gap", make_bmp(gap)},
        {"zero width", make_bmp(zero_width)},
        {"two planes", make_bmp(planes)},
        {"palette larger than the depth allows", make_bmp(big_palette)},
        {"height INT32_MIN", make_bmp(most_negative)},
        {"pixel array cut short", truncated},
        {"pixel offset inside the headers", bad_offset},
        {"only the file header", make_bmp(ok).substr(0, 14)},
        {"not BM", "XX" + make_bmp(ok).substr(2)},
        // 66 bytes: the file ends with a 52-byte header whose alpha mask would follow it.
        {"alpha bit fields past the end of a 52-byte header", alpha_past_end},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode_bmp(c.file)) << c.name;
}

}  // namespace
}  // namespace zav
