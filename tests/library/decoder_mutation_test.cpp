// A regression net for the image loaders: seeded mutations of small sound files of every
// format the loaders read. Each mutated file must decode to a consistent picture or fail with
// a text; under the sanitizers any read or write out of bounds stops the run.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "library/bmp.h"
#include "library/image_codec.h"
#include "library/image_reduce.h"

namespace zav {
namespace {

void put(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    if (s.size() < at + bytes) s.resize(at + bytes, '\0');
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A BMP of w x h pixels: the header of that size, depth, compression, masks from byte 54,
// a palette of `colours` grey entries, then the pixel rows (bytes counting up).
std::string bmp(std::uint32_t header, int w, int h, int bpp, std::uint32_t compression,
                std::vector<std::uint32_t> masks = {}, int colours = 0) {
    std::string s(14 + header, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put(s, 14, header, 4);
    if (header == 12) {
        put(s, 18, w, 2);
        put(s, 20, h, 2);
        put(s, 22, 1, 2);
        put(s, 24, bpp, 2);
    } else {
        put(s, 18, w, 4);
        put(s, 22, h, 4);
        put(s, 26, 1, 2);
        put(s, 28, bpp, 2);
        put(s, 30, compression, 4);
        put(s, 46, colours, 4);
        for (std::size_t i = 0; i < masks.size(); ++i) put(s, 54 + 4 * i, masks[i], 4);
    }
    for (int i = 0; i < colours; ++i) s += std::string{char(i), char(i), char(i), '\0'};
    put(s, 10, static_cast<std::uint32_t>(s.size()), 4);
    const std::size_t stride = (static_cast<std::size_t>(w) * bpp + 31) / 32 * 4;
    const int rows = h < 0 ? -h : h;
    for (std::size_t i = 0; i < stride * rows; ++i) s += static_cast<char>(i % std::max(colours, 256));
    put(s, 2, static_cast<std::uint32_t>(s.size()), 4);
    return s;
}

std::vector<std::string> seeds() {
    std::vector<std::uint8_t> rgba(7 * 5 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37);
    std::vector<std::uint8_t> rgb(7 * 5 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 11);
    std::vector<std::string> out = {
        encode_png(rgba.data(), 7, 5, 4).value(),
        encode_png(rgb.data(), 7, 5, 3).value(),
        encode_jpeg_rgb(rgb.data(), 7, 5, 90).value(),
        encode_webp_rgb(rgb.data(), 7, 5).value(),
        bmp(40, 5, 3, 24, 0),
        bmp(40, 5, -3, 16, 3, {0xF800, 0x07E0, 0x001F}),
        bmp(52, 3, 2, 32, 6, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}),
        bmp(56, 3, 2, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}),
        bmp(124, 3, 2, 32, 6, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}),
        bmp(40, 9, 2, 1, 0, {}, 2),
        bmp(40, 5, 2, 4, 0, {}, 16),
        bmp(40, 5, 2, 8, 0, {}, 200),
        bmp(12, 4, 2, 24, 0),
    };
    for (const auto& s : out) EXPECT_TRUE(decode_image(s, "")) << "every seed decodes";
    return out;
}

// Counts what a reduced decode hands out.
struct CountingSink final : RgbRowSink {
    int w = 0, h = 0, begins = 0, rows = 0;
    std::uint64_t sum = 0;
    bool begin(int bw, int bh) override {
        w = bw;
        h = bh;
        ++begins;
        return true;
    }
    void row(const std::uint8_t* rgb) noexcept override {
        ++rows;
        for (int i = 0; i < w * 3; ++i) sum += rgb[i];  // touches every byte of the row
    }
};

TEST(DecoderMutations, EveryMutatedFileDecodesConsistentlyOrFails) {
    const auto files = seeds();
    // Values that make header fields extreme: sizes, offsets and counts at their edges.
    const std::uint32_t fields[] = {0, 1, 2, 0x7F, 0xFF, 0x100, 0x4000, 0x4001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    std::mt19937 rng(3102);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    int decoded = 0, refused = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string file = files[round % files.size()];
        const int edits = 1 + static_cast<int>(pick(4));
        for (int e = 0; e < edits && !file.empty(); ++e) {
            const std::size_t at = pick(file.size());
            switch (pick(5)) {
                case 0: file[at] = static_cast<char>(file[at] ^ (1 << pick(8))); break;
                case 1: file[at] = static_cast<char>(pick(256)); break;
                case 2: file.resize(at); break;
                case 3: file.insert(at, std::string(1 + pick(16), static_cast<char>(pick(256)))); break;
                default: put(file, at, fields[pick(std::size(fields))], 1 + static_cast<int>(pick(2)) * 3); break;
            }
        }
        // Through the loader's sniffing, and straight into the BMP reader, whose checks are ours.
        for (const auto& result : {decode_image(file, "png"), decode_bmp(file)}) {
            if (!result) {
                ++refused;
                EXPECT_FALSE(result.error().empty());
                continue;
            }
            ++decoded;
            ASSERT_TRUE(image_size_ok(result->w, result->h)) << result->w << " x " << result->h;
            ASSERT_EQ(result->rgba.size(), static_cast<std::size_t>(result->w) * result->h * 4);
        }
        // The row readers of the thumbnail workers take the same files.
        CountingSink sink;
        const auto reduced = decode_reduced(file, "png", 2, 2, sink);
        ASSERT_LE(sink.begins, 1);
        if (reduced) {
            ASSERT_EQ(sink.begins, 1);
            ASSERT_TRUE(image_size_ok(sink.w, sink.h)) << sink.w << " x " << sink.h;
            ASSERT_EQ(sink.rows, sink.h);
        } else {
            ASSERT_LE(sink.rows, sink.h);
        }
    }
    EXPECT_GT(decoded, 300) << refused;
    EXPECT_GT(refused, 300) << decoded;
}

}  // namespace
}  // namespace zav
