#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/nv12.h"

namespace zav {
namespace {

std::vector<std::uint8_t> solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = 255;
    }
    return px;
}

// A whole picture of even size as one packed buffer: the Y plane, then the UV plane.
std::vector<std::uint8_t> to_nv12(const std::uint8_t* bgra, std::size_t stride, int w, int h) {
    const std::size_t sw = static_cast<std::size_t>(w);
    std::vector<std::uint8_t> out(sw * h * 3 / 2, 0xEE);
    bgra_to_nv12_rows(bgra, stride, w, Nv12Planes{out.data(), sw, out.data() + sw * h, sw}, 0, h);
    return out;
}

TEST(Nv12, WhiteBlackGreyAndPrimaries) {
    struct Case {
        std::uint8_t b, g, r;
        int y, u, v;
    } cases[] = {
        {255, 255, 255, 235, 128, 128},
        {0, 0, 0, 16, 128, 128},
        {128, 128, 128, 126, 128, 128},
        {0, 0, 255, 63, 102, 240},   // red: BT.709 studio range
        {0, 255, 0, 173, 42, 26},    // green
        {255, 0, 0, 32, 240, 118},   // blue
    };
    for (const auto& c : cases) {
        // 34 pixels wide so that the vectorised body and its scalar tail both run.
        const int w = 34, h = 4;
        auto px = solid(w, h, c.b, c.g, c.r);
        const auto out = to_nv12(px.data(), static_cast<std::size_t>(w) * 4, w, h);
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(out[i], c.y) << "pixel " << i << " of " << int(c.r) << "," << int(c.g) << "," << int(c.b);
        for (int i = 0; i < w * h / 2; i += 2) {
            ASSERT_EQ(out[w * h + i], c.u) << int(c.r) << "," << int(c.g) << "," << int(c.b);
            ASSERT_EQ(out[w * h + i + 1], c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        }
    }
}

TEST(Nv12, ChromaAveragesEachBlockAndHonoursTheStride) {
    // A 2 × 2 block of black and white pixels averages to grey chroma; the luma keeps each pixel.
    const int w = 2, h = 2;
    const std::size_t stride = 16;  // rows with padding after them
    std::vector<std::uint8_t> px(stride * h, 0x55);
    auto set = [&](int x, int y, std::uint8_t v) {
        std::uint8_t* p = &px[y * stride + x * 4];
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
    };
    set(0, 0, 255);
    set(1, 0, 0);
    set(0, 1, 0);
    set(1, 1, 255);
    const auto out = to_nv12(px.data(), stride, w, h);
    EXPECT_EQ(out[0], 235);
    EXPECT_EQ(out[1], 16);
    EXPECT_EQ(out[2], 16);
    EXPECT_EQ(out[3], 235);
    EXPECT_EQ(out[4], 128);
    EXPECT_EQ(out[5], 128);
}

TEST(Nv12, RowRangesTogetherEqualTheWholePicture) {
    const int w = 64, h = 48;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 + (i >> 7));
    const auto whole = to_nv12(px.data(), w * 4, w, h);
    std::vector<std::uint8_t> parts(whole.size());
    const Nv12Planes planes{parts.data(), w, parts.data() + w * h, w};
    bgra_to_nv12_rows(px.data(), w * 4, w, planes, 0, 20);
    bgra_to_nv12_rows(px.data(), w * 4, w, planes, 20, 48);
    EXPECT_EQ(whole, parts);
    // Padded planes hold the same rows.
    const std::size_t ys = w + 16, uvs = w + 32;
    std::vector<std::uint8_t> y(ys * h, 1), uv(uvs * h / 2, 1);
    bgra_to_nv12_rows(px.data(), w * 4, w, Nv12Planes{y.data(), ys, uv.data(), uvs}, 0, h);
    for (int r = 0; r < h; ++r) ASSERT_EQ(0, std::memcmp(&y[r * ys], &whole[r * w], w)) << r;
    for (int r = 0; r < h / 2; ++r) ASSERT_EQ(0, std::memcmp(&uv[r * uvs], &whole[w * h + r * w], w)) << r;
    // Every value stays in studio range for arbitrary input.
    for (int i = 0; i < w * h; ++i) ASSERT_TRUE(whole[i] >= 16 && whole[i] <= 235);
    for (std::size_t i = w * h; i < whole.size(); ++i) ASSERT_TRUE(whole[i] >= 16 && whole[i] <= 240);
}

}  // namespace
}  // namespace zav
