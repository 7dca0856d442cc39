/*
 * Feeds decode_bmp small files built from BmpSpec fields and checks both outcomes: a table of
 * layouts with the exact pixels expected, and a table of files that must be refused. Stored pixels
 * are in file order (blue, green, red, rows as the header says), while expected pixels are red,
 * green, blue, alpha with the top row first. Files that need damage a spec cannot express are
 * built with make_bmp and then edited as raw bytes.
 */
#include "library/bmp.h"

#include <gtest/gtest.h>

#include <array>

#include "bmp_files.h"

namespace zav {
namespace {

using test::BmpSpec;
using test::make_bmp;
using test::put;


// Takes ints so that values above 127, such as 0xF8, can be listed without a narrowing error; each
// keeps its low eight bits.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += char(b);
    return s;
}

using Rgba = std::vector<std::uint8_t>;

// `w` and `h` are the decoded size, so `h` is positive even where the spec has -1 for a top-down
// file. `want` holds w * h * 4 bytes.
struct GoodCase {
    const char* name;
    BmpSpec spec;
    int w, h;
    Rgba want;
};

TEST(DecodeBmp, ReadsTheCommonLayouts) {
    // Rows are padded to four bytes: three 24-bit pixels take 9 bytes and are stored as 12. In the
    // 1-bit case the first byte, 10000001, gives white, six black, white, and the ninth pixel is
    // the top bit of the second byte. In the 565 case the bytes 00 F8 form 0xF800, full red, which
    // must widen from 31 to 255.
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
        // Stops at the first refused file, since the lines below read through `img`.
        ASSERT_TRUE(img) << c.name << ": " << img.error();
        EXPECT_EQ(img->w, c.w) << c.name;
        EXPECT_EQ(img->h, c.h) << c.name;
        EXPECT_EQ(img->rgba, c.want) << c.name;
    }
}

TEST(DecodeBmp, RefusesBrokenOrUnsupportedFiles) {
    // Two 24-bit pixels are 6 bytes, padded to 8, so two rows need exactly these 16 bytes.
    const BmpSpec ok{.w = 2, .h = 2, .pixels = std::string(16, '\0')};
    // Proves the base decodes; otherwise its variants below could be refused for a fault they
    // share.
    ASSERT_TRUE(decode_bmp(make_bmp(ok)));

    // Holds finished bytes instead of a spec, because some cases change the file after it is
    // built.
    struct BadCase {
        const char* name;
        std::string file;
    };
    BmpSpec rle = ok;
    rle.bpp = 8;
    rle.compression = 1;
    rle.palette = {{0, 0, 0}};
    // The palette has entries 0 and 1, and the only pixel asks for entry 5; the other three bytes
    // are row padding.
    BmpSpec index = {.w = 1, .h = 1, .bpp = 8, .palette = {{0, 0, 0}, {1, 1, 1}}, .colors_used = 2,
                     .pixels = bytes({5, 0, 0, 0})};
    BmpSpec overlap = {.w = 1, .h = 1, .bpp = 32, .compression = 3, .masks = {0xFF00, 0xFF00, 0xFF},
                       .pixels = std::string(4, '\0')};
    // Red has bits 20-23 and 28-31 set but 24-27 clear, so it is not one run of bits.
    BmpSpec gap = {.w = 1, .h = 1, .bpp = 32, .compression = 3, .masks = {0xF0F00000, 0xFF00, 0xFF},
                   .pixels = std::string(4, '\0')};
    BmpSpec zero_width = ok;
    zero_width.w = 0;
    BmpSpec planes = ok;
    planes.planes = 2;
    // One bit can select two entries, yet the header announces three.
    BmpSpec big_palette = {.w = 1, .h = 1, .bpp = 1, .colors_used = 3, .pixels = std::string(4, '\0')};
    BmpSpec most_negative = ok;
    // A negative height means top-down rows, but this value has no positive counterpart in 32
    // bits, so plain negation would overflow.
    most_negative.h = INT32_MIN;
    std::string truncated = make_bmp(ok);
    truncated.resize(truncated.size() - 1);
    std::string bad_offset = make_bmp(ok);
    put(bad_offset, 10, 20, 4);  // points inside the info header

    // 14 + 52 = 66 bytes: the three masks fill bytes 54 to 65, and a fourth would start right at
    // the end.
    const std::string alpha_past_end =
        make_bmp({.header = 52, .bpp = 32, .compression = 6, .masks = {0x00FF0000, 0x0000FF00, 0x000000FF}});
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
