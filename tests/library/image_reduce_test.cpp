#include "library/image_reduce.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "library/bmp.h"
#include "library/image_codec.h"

#include "bmp_files.h"

namespace zav {
namespace {

// Keeps every row it is handed.
struct KeepingSink final : RgbRowSink {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    bool begin(int bw, int bh) override {
        w = bw;
        h = bh;
        rgb.clear();
        return true;
    }
    void row(const std::uint8_t* px) noexcept override { rgb.insert(rgb.end(), px, px + static_cast<std::size_t>(w) * 3); }
};

// An RGBA picture: red left half, blue right half, alpha falling from 255 to 0 down the rows.
std::vector<std::uint8_t> halves(int w, int h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = x < w / 2 ? 200 : 0;
            p[1] = 0;
            p[2] = x < w / 2 ? 0 : 200;
            p[3] = static_cast<std::uint8_t>(255 - y * 255 / (h - 1));
        }
    return rgba;
}

std::vector<std::uint8_t> over_white(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            rgb.push_back(static_cast<std::uint8_t>(((255 - rgba[i + 3]) * 255 + rgba[i + k] * rgba[i + 3]) / 255));
    return rgb;
}

std::vector<std::uint8_t> drop_alpha(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
    return rgb;
}

std::string interlaced_png(int w, int h) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(w) * 3, 90);
    std::vector<png_bytep> rows(h, row.data());
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(DecodeReduced, RowsMatchTheWholeDecodeOrComeAtAReducedScale) {
    const int w = 64, h = 48;
    const auto rgba = halves(w, h);
    const auto rgb = drop_alpha(rgba);

    // PNG: the picture's own size, laid over white, exactly as the whole decode.
    KeepingSink png;
    ASSERT_TRUE(decode_reduced(encode_png(rgba.data(), w, h, 4).value(), "", 8, 6, png));
    EXPECT_EQ(png.w, w);
    EXPECT_EQ(png.h, h);
    EXPECT_EQ(png.rgb, over_white(rgba));

    // BMP: the reader's rows, also at the picture's own size (2 x 1, 24-bit, bottom-up).
    const std::string bmp = test::make_bmp({.w = 2, .pixels = std::string("\x01\x02\x03\x04\x05\x06\0\0", 8)});
    KeepingSink rows;
    ASSERT_TRUE(decode_reduced(bmp, "", 1, 1, rows));
    EXPECT_EQ(rows.w, 2);
    EXPECT_EQ(rows.h, 1);
    EXPECT_EQ(rows.rgb, over_white(decode_bmp(bmp).value().rgba));
    EXPECT_EQ(rows.rgb, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));

    // JPEG: the decoder's smallest scale that keeps at least the size asked for.
    KeepingSink jpeg;
    ASSERT_TRUE(decode_reduced(encode_jpeg_rgb(rgb.data(), w, h, 95).value(), "", 8, 6, jpeg));
    EXPECT_EQ(jpeg.w, 8);
    EXPECT_EQ(jpeg.h, 6);
    KeepingSink jpeg_half;
    ASSERT_TRUE(decode_reduced(encode_jpeg_rgb(rgb.data(), w, h, 95).value(), "", 30, 20, jpeg_half));
    EXPECT_EQ(jpeg_half.w, 32);
    EXPECT_EQ(jpeg_half.h, 24);
    // Red on the left, blue on the right, whatever the scale.
    EXPECT_GT(jpeg.rgb[0], 150);
    EXPECT_LT(jpeg.rgb[2], 60);
    EXPECT_LT(jpeg.rgb[7 * 3], 60);
    EXPECT_GT(jpeg.rgb[7 * 3 + 2], 150);

    // WebP: the library's rescaler, straight to the size asked for.
    KeepingSink webp;
    ASSERT_TRUE(decode_reduced(encode_webp_rgb(rgb.data(), w, h).value(), "", 8, 6, webp));
    EXPECT_EQ(webp.w, 8);
    EXPECT_EQ(webp.h, 6);
    EXPECT_GT(webp.rgb[0], 150);
    EXPECT_GT(webp.rgb[7 * 3 + 2], 150);

    // An interlaced PNG cannot be read a row at a time.
    KeepingSink interlaced;
    const auto adam7 = interlaced_png(16, 16);
    EXPECT_EQ(decode_image(adam7, "").value().w, 16);
    EXPECT_FALSE(decode_reduced(adam7, "", 4, 4, interlaced));
    EXPECT_TRUE(interlaced.rgb.empty());
}

TEST(ReadPictureSize, ReadsTheHeaderOfEachFormatAndRefusesOthers) {
    const std::vector<std::uint8_t> rgb(40 * 30 * 3, 7);
    for (const auto& file : {encode_png(rgb.data(), 40, 30, 3).value(), encode_jpeg_rgb(rgb.data(), 40, 30, 90).value(),
                             encode_webp_rgb(rgb.data(), 40, 30).value()}) {
        auto size = read_picture_size(file, "");
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(size->w, 40);
        EXPECT_EQ(size->h, 30);
    }
    EXPECT_FALSE(read_picture_size("no picture at all", "png"));
    EXPECT_FALSE(read_picture_size("", "bmp"));
    // A size past the decoders' limit is refused from the header alone.
    std::string huge = encode_png(rgb.data(), 40, 30, 3).value();
    huge[16] = 0x7F;
    EXPECT_FALSE(read_picture_size(huge, ""));
}

}  // namespace
}  // namespace zav
