/*
 * Checks the PNG, WebP and JPEG encoders and the decoders, where possible against a reader that is
 * not the program's own. Captures go in as BGRA and decoders give RGBA, so most comparisons pass
 * through expected_rgba. The first tests cover round trips and the choice of encoder, the next
 * ones the size limits of each format, and then come damaged, oversized and CMYK input. The last
 * tests load files from disk, where content decides over the extension and transparency is blended
 * over white.
 */
#include "library/image_codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "library/capture_files.h"
#include "library_env.h"

namespace zav {
namespace {

using test::screen_like_image;

// The RGBA a decoder should give for an opaque BGRA image.
std::vector<std::uint8_t> expected_rgba(const CapturedImage& img) {
    // Swaps blue and red and sets alpha to 255 whatever the source holds. The loop steps by whole
    // pixels, so the buffer length must be a multiple of 4; otherwise it would run past the end.
    std::vector<std::uint8_t> out(img.pixels.size());
    for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = img.pixels[i + 2];
        out[i + 1] = img.pixels[i + 1];
        out[i + 2] = img.pixels[i];
        out[i + 3] = 255;
    }
    return out;
}

// True when the encoded file declares no alpha channel.
bool file_has_no_alpha(const std::string& ext, const std::string& bytes) {
    // In a PNG the 8-byte signature, the chunk length and type and the two sizes take 24 bytes.
    // Byte 24 is therefore the bit depth and byte 25 the colour type.
    if (ext == "png") return bytes.size() > 25 && bytes[24] == 8 && bytes[25] == 2;  // 8-bit RGB
    if (ext == "webp") {
        WebPBitstreamFeatures f;
        return WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &f) == VP8_STATUS_OK &&
               !f.has_alpha;
    }
    // JPEG: the frame header names three components.
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i)
        if (static_cast<std::uint8_t>(bytes[i]) == 0xFF && (static_cast<std::uint8_t>(bytes[i + 1]) & 0xF0) == 0xC0 &&
            static_cast<std::uint8_t>(bytes[i + 1]) != 0xC4)
            return bytes[i + 9] == 3;
    // No frame header was found, so the file does not count as free of alpha. The scan takes
    // markers 0xC0 to 0xCF as frame headers except 0xC4, which holds Huffman tables. The component
    // count follows the marker (2 bytes), length (2), precision (1), height (2) and width (2), so
    // it is at offset 9.
    return false;
}

struct FormatCase {
    std::string ext;
    int max_error;  // largest channel difference allowed after the round trip
};

class CodecRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CodecRoundTrip, EncodesWithoutAlphaAndDecodesBackToThePixels) {
    const auto& c = GetParam();
    // Odd sizes catch stride and chroma-rounding mistakes.
    const CapturedImage img = screen_like_image(131, 77);
    auto bytes = encode_image(img, c.ext);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_TRUE(file_has_no_alpha(c.ext, *bytes));
    EXPECT_EQ(sniff_image_format(*bytes),
              c.ext == "png" ? ImageFormat::Png : c.ext == "webp" ? ImageFormat::Webp : ImageFormat::Jpeg);

    // With an empty extension only the content can choose the decoder.
    auto decoded = decode_image(*bytes, "");
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->w, 131);
    ASSERT_EQ(decoded->h, 77);
    const auto want = expected_rgba(img);
    ASSERT_EQ(decoded->rgba.size(), want.size());
    // The largest difference finds a single wrong pixel, the average finds a slight shift of the
    // whole picture that no single pixel would give away.
    int worst = 0;
    double total = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const int d = std::abs(int(decoded->rgba[i]) - int(want[i]));
        worst = std::max(worst, d);
        total += d;
    }
    EXPECT_LE(worst, c.max_error);
    // The lossless formats allow no difference at all, which already settles their average. JPEG
    // may be far off at sharp edges, hence 90 for one channel but less than 3 on average.
    if (c.max_error > 0) {
        EXPECT_LT(total / want.size(), 3.0);  // JPEG at 92 stays close on average
    }
}

// The extension becomes the last part of the test's name, so it has to be unique in this list and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Formats, CodecRoundTrip,
                         ::testing::Values(FormatCase{"png", 0}, FormatCase{"webp", 0}, FormatCase{"jpg", 90}),
                         [](const auto& info) { return info.param.ext; });

TEST(EncodeImage, ChoosesTheEncoderByExactExtension) {
    const CapturedImage img = screen_like_image(8, 8);
    const std::pair<const char*, ImageFormat> cases[] = {
        {"jpg", ImageFormat::Jpeg}, {"jpeg", ImageFormat::Jpeg}, {"webp", ImageFormat::Webp},
        {"png", ImageFormat::Png},  {"JPG", ImageFormat::Png},   {"", ImageFormat::Png}};
    // "JPG" and the empty extension both end up as PNG: the encoder does not fold case, so a
    // caller that wants a JPEG for a capital extension has to see to that first.
    for (const auto& [ext, want] : cases) {
        auto bytes = encode_image(img, ext);
        ASSERT_TRUE(bytes) << ext;
        EXPECT_EQ(sniff_image_format(*bytes), want) << ext;
    }
}

// Decodes a PNG with libpng's own reader, with no size cap of the program's.
std::optional<std::vector<std::uint8_t>> libpng_rgba(const std::string& bytes, int w, int h) {
    png_image image{};
    // libpng's simplified reader refuses a structure whose version is not set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    if (int(image.width) != w || int(image.height) != h) {
        // After a successful begin the structure owns memory, so leaving before the finishing call
        // has to free it by hand.
        png_image_free(&image);
        return std::nullopt;
    }
    // Asking for RGBA makes libpng fill in 255 for files without alpha, so RGB and RGBA files can
    // be compared with the same expected buffer.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    // A stride of 0 means tightly packed rows. The finishing call frees the reader's memory
    // whether it succeeds or not, so nothing is left to free here.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return std::nullopt;
    return out;
}

// pngcheck's verdict on a file, when the tool is installed.
std::optional<bool> pngcheck_ok(const std::string& bytes) {
    // No value means the tool is not there, so callers skip the check and the test does not fail
    // on such a machine.
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) return std::nullopt;
    const auto path = test::fresh_dir("pngcheck") / "a.png";
    test::write_file(path, bytes);
    // Only an exit code of 0 makes system() return 0, so any complaint of the tool counts as a bad
    // file.
    return std::system(("pngcheck -q '" + path.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

TEST(PngEncoder, OddSizesDecodeWithLibpngToTheSamePixels) {
    // One band and many bands, a row of one pixel and rows longer than a band's share.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 4097}, {4097, 3}, {3840, 2160}};
    for (const auto& [w, h] : sizes) {
        const CapturedImage img = screen_like_image(w, h);
        for (bool alpha : {false, true}) {
            auto bytes = encode_png_bgra(img.pixels.data(), w, h, alpha);
            ASSERT_TRUE(bytes) << bytes.error();
            // Colour type 6 is RGBA and 2 is RGB, so the flag must change the file and not just
            // the pixels that went in.
            EXPECT_EQ(static_cast<std::uint8_t>((*bytes)[25]), alpha ? 6 : 2) << w << "x" << h;
            auto back = libpng_rgba(*bytes, w, h);
            ASSERT_TRUE(back) << w << "x" << h;
            EXPECT_TRUE(*back == expected_rgba(img)) << w << "x" << h << " alpha " << alpha;
            if (auto ok = pngcheck_ok(*bytes)) EXPECT_TRUE(*ok) << w << "x" << h;
        }
        // From RGB and RGBA rows too.
        const auto rgba = expected_rgba(img);
        // The last argument is the number of channels. These rows are already in RGBA order, so
        // the encoder must not swap red and blue as it does for captures.
        auto from_rgba = encode_png(rgba.data(), w, h, 4);
        ASSERT_TRUE(from_rgba);
        EXPECT_TRUE(libpng_rgba(*from_rgba, w, h) == rgba) << w << "x" << h;
    }
}

TEST(PngEncoder, NoisyRowsUseEveryFilterAndStayExact) {
    // Noise, gradients and flat areas, so that each of the five filters wins some rows.
    CapturedImage img;
    img.w = 257;
    img.h = 300;
    img.pixels.resize(std::size_t(img.w) * img.h * 4);
    // A fixed start and a linear congruential step give the same noise in every run. The unsigned
    // arithmetic wraps modulo 2^32, which is well defined.
    std::uint32_t seed = 99;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            std::uint8_t* p = &img.pixels[(std::size_t(y) * img.w + x) * 4];
            seed = seed * 1664525u + 1013904223u;
            // Bands of 20 rows take turns: noise, a slope along the row, rows of one colour that
            // change downwards, and a curved pattern. Row 45 gives 45 / 20 = 2, a row of one
            // colour.
            const int kind = (y / 20) % 4;
            for (int k = 0; k < 3; ++k)
                p[k] = kind == 0 ? std::uint8_t(seed >> (8 * k)) : kind == 1 ? std::uint8_t(x + k * y) :
                       kind == 2 ? std::uint8_t(y * 3 + k) : std::uint8_t((x * y) >> 4);
            p[3] = 255;
        }
    auto bytes = encode_png_bgra(img.pixels.data(), img.w, img.h, false);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(libpng_rgba(*bytes, img.w, img.h) == expected_rgba(img));
    if (auto ok = pngcheck_ok(*bytes)) EXPECT_TRUE(*ok);
}

TEST(EncodeImage, TakesWhatEachFormatTakesAndRefusesBeyondWithItsText) {
    // Wider than the decoders' cap: PNG and JPEG keep it, WebP cannot hold it.
    const CapturedImage wide = screen_like_image(20000, 100);
    auto png = encode_image(wide, "png");
    ASSERT_TRUE(png) << png.error();
    // Read with libpng because decode_image would refuse this width.
    EXPECT_TRUE(libpng_rgba(*png, 20000, 100) == expected_rgba(wide));
    auto jpeg = encode_image(wide, "jpg");
    ASSERT_TRUE(jpeg) << jpeg.error();
    {
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, sub = 0, space = 0;
        // The header is read first since its sizes set the buffer for the full decode; a wrong
        // size in the file would show before any pixel is written.
        ASSERT_EQ(tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg->data()), jpeg->size(), &w, &h,
                                      &sub, &space),
                  0);
        EXPECT_EQ(w, 20000);
        EXPECT_EQ(h, 100);
        std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
        // A pitch of 0 means packed rows. Decoding everything proves that the scan is intact, not
        // just the header.
        EXPECT_EQ(tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg->data()), jpeg->size(), rgba.data(), w,
                                0, h, TJPF_RGBA, 0),
                  0);
        tjDestroy(tj);
    }
    auto webp = encode_image(wide, "webp");
    ASSERT_FALSE(webp);
    EXPECT_EQ(webp.error(), std::string(kWebpTooLargeText) + "20000x100");
    // The largest side is itself still accepted, so the limit is inclusive.
    EXPECT_TRUE(encode_image(screen_like_image(kMaxWebpSide, 2), "webp"));

    // One pixel past the JPEG limit. The same image goes through as PNG below, so the refusal
    // belongs to the format and not to the image.
    const CapturedImage too_wide_for_jpeg = screen_like_image(kMaxJpegSide + 1, 1);
    auto refused = encode_image(too_wide_for_jpeg, "jpg");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::string(kJpegTooLargeText) + std::to_string(kMaxJpegSide + 1) + "x1");
    EXPECT_TRUE(encode_image(too_wide_for_jpeg, "png"));

    CapturedImage short_buffer;
    short_buffer.w = 4;
    short_buffer.h = 4;
    // 4 x 4 pixels need 64 bytes. With only 10 the encoder has to refuse before it reads, or it
    // would run past the buffer.
    short_buffer.pixels.resize(10);
    EXPECT_EQ(encode_image(short_buffer, "png").error(), "du lieu anh sai");
    CapturedImage empty;
    for (const char* ext : {"png", "jpg", "webp"}) EXPECT_FALSE(encode_image(empty, ext)) << ext;
}

// PNG stores its numbers with the highest byte first: 100000 is 0x000186A0 and becomes 00 01 86
// A0.
std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, while the checksum covers type and data. A decoder would
// reject the chunk for its checksum if the two ranges were mixed up, and the size check would not
// be reached.
std::string png_chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

TEST(Decoders, RefuseAHugeClaimedSizeBeforeAllocating) {
    // A valid PNG header claiming 100000 x 100000 RGBA (40 GB of pixels) and no data.
    const std::string ihdr = be32(100000) + be32(100000) + std::string("\x08\x06\x00\x00\x00", 5);
    // Packs zero bytes into a valid zlib stream, so the claimed size is the only thing wrong with
    // the file. `idat_size` goes in as the room available and comes back as the length used.
    Bytef idat[64];
    uLongf idat_size = sizeof idat;
    ASSERT_EQ(compress(idat, &idat_size, reinterpret_cast<const Bytef*>(""), 0), Z_OK);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
                            png_chunk("IDAT", std::string(reinterpret_cast<const char*>(idat), idat_size)) +
                            png_chunk("IEND", "");
    auto decoded = decode_image(png, "png");
    ASSERT_FALSE(decoded);
    // The exact text matters: it shows that the size was refused, and not the missing pixel data
    // that a decoder would meet later.
    EXPECT_EQ(decoded.error(), image_too_large_text(100000, 100000));

    // The same claim in a BMP info header.
    std::string bmp(54, '\0');
    // The 54 bytes are the 14-byte file header and the 40-byte info header, and there is no pixel
    // data behind them.
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Writes a number with the lowest byte first, as BMP stores it.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = char(v >> (8 * i));
    };
    // Where the pixels start, right behind the two headers. Next come the info header's own size,
    // the width and the height, then one plane and 24 bits per pixel.
    put32(10, 54);
    put32(14, 40);
    put32(18, 100000);
    put32(22, 100000);
    bmp[26] = 1;
    bmp[28] = 24;
    decoded = decode_image(bmp, "bmp");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), image_too_large_text(100000, 100000));
}

TEST(Decoders, FailOnTruncatedFiles) {
    const CapturedImage img = screen_like_image(64, 48);
    for (const char* ext : {"png", "jpg", "webp"}) {
        auto bytes = encode_image(img, ext);
        ASSERT_TRUE(bytes);
        // Cut to half, by the last 4 bytes, and to the first 16. For a PNG the second cut takes
        // only the checksum of its closing chunk, and even that must be refused.
        for (std::size_t keep : {bytes->size() / 2, bytes->size() - 4, std::size_t(16)}) {
            // A JPEG cut inside its scan still gives every row (see JpegWarnings).
            if (std::string_view(ext) == "jpg" && keep > 16) continue;
            EXPECT_FALSE(decode_image(bytes->substr(0, keep), ext)) << ext << " cut to " << keep;
        }
    }
    EXPECT_FALSE(decode_image("", "png"));
    // Neither content nor extension names a format here, which has an error text of its own.
    EXPECT_EQ(decode_image("not an image", "txt").error(), "dinh dang anh khong ho tro");
}

// What image viewers show is shown: a decode that only warned has written every row.
TEST(JpegWarnings, ACutOrStrayBytesStillGiveTheWholePicture) {
    const CapturedImage img = screen_like_image(64, 48);
    const std::string jpeg = encode_image(img, "jpg").value();
    // A JPEG ends with a two-byte end marker. The cases below cut before it or insert bytes in
    // front of it, so the next line makes sure it is where they expect it.
    const std::size_t eoi = jpeg.size() - 2;
    ASSERT_EQ(jpeg.substr(eoi), "\xFF\xD9");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"premature end", jpeg.substr(0, jpeg.size() - 64)},
        {"no end marker", jpeg.substr(0, eoi)},
        {"extraneous bytes", jpeg.substr(0, eoi) + std::string("\x12\x34\x56", 3) + jpeg.substr(eoi)},
    };
    // The undamaged file's decode is the yardstick, not the source image, because JPEG itself
    // already changes the pixels.
    const auto whole = decode_jpeg(jpeg).value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image(c.bytes, "jpg");
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->w, 64);
        EXPECT_EQ(decoded->h, 48);
        ASSERT_EQ(decoded->rgba.size(), whole.rgba.size());
        // The first rows came from the file itself.
        const auto differs = std::mismatch(whole.rgba.begin(), whole.rgba.end(), decoded->rgba.begin());
        // The distance to the first differing byte must cover at least 8 rows of 64 RGBA pixels,
        // 2048 bytes. If nothing differs, the distance is the whole length and passes too.
        EXPECT_GE(differs.first - whole.rgba.begin(), 64 * 4 * 8);
    }
    // A cut inside the header is still an error.
    EXPECT_FALSE(decode_image(jpeg.substr(0, 100), "jpg"));
}

// CMYK files as Adobe's programs write them (YCCK with inverted inks, marked by APP14) come
// out in their colours.
TEST(JpegCmyk, DecodesToRgb) {
    struct Ink {
        std::uint8_t cmyk[4];  // as stored: inverted, 255 is no ink
        std::uint8_t rgb[3];
    };
    // With inverted inks a channel comes out as ink times black divided by 255, so the last row
    // gives 255 * 128 / 255 = 128.
    const Ink inks[] = {
        {{255, 0, 0, 255}, {255, 0, 0}},      // magenta and yellow: red
        {{0, 0, 255, 255}, {0, 0, 255}},      // cyan and magenta: blue
        {{255, 255, 255, 0}, {0, 0, 0}},      // black
        {{255, 255, 255, 255}, {255, 255, 255}},
        {{255, 255, 255, 128}, {128, 128, 128}},
    };
    for (const auto& ink : inks) {
        std::vector<std::uint8_t> px(16 * 16 * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) std::copy(ink.cmyk, ink.cmyk + 4, px.begin() + i);
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // A null output pointer lets TurboJPEG allocate the buffer, which is why it is copied into
        // a string and then released with tjFree. No chroma subsampling and high quality keep the
        // colours close enough for the narrow tolerance below.
        ASSERT_EQ(tjCompress2(tj, px.data(), 16, 0, 16, TJPF_CMYK, &out, &size, TJSAMP_444, 95, 0), 0)
            << tjGetErrorStr2(tj);
        const std::string file(reinterpret_cast<const char*>(out), size);
        tjFree(out);
        tjDestroy(tj);
        // Without this marker the file would not be the kind that the test is about, and a pass
        // would prove nothing.
        ASSERT_NE(file.find("Adobe"), std::string::npos);
        auto decoded = decode_image(file, "jpg");
        ASSERT_TRUE(decoded) << decoded.error();
        // Looks at the pixel in row 8, column 8, at byte 8 * 16 * 4 + 8 * 4 = 544. The tolerance
        // of 6 is for the lossy coding.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(decoded->rgba[8 * 16 * 4 + 8 * 4 + k], ink.rgb[k], 6) << k;
        EXPECT_EQ(decoded->rgba[3], 255);
    }
}

TEST(LoadImageFile, SniffsContentOverExtensionAndBlendsOverWhite) {
    test::library_data_dir();
    const auto dir = test::fresh_dir("load");
    // A 4 x 1 RGBA PNG: opaque, transparent, half transparent, nearly transparent.
    const std::uint8_t rgba[] = {10, 20, 30, 255, 10, 20, 30, 0, 200, 100, 50, 128, 0, 0, 0, 1};
    auto png = encode_png(rgba, 4, 1, 4);
    ASSERT_TRUE(png);
    test::write_file(dir / "really-a-png.jpg", *png);  // the name lies; the content wins

    auto img = load_image_file(dir / "really-a-png.jpg");
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ((*img)->w, 4);
    ASSERT_EQ((*img)->h, 1);
    EXPECT_EQ((*img)->x, 0);
    // Integer blending that cuts off the fraction: 50 at alpha 128 gives (127 * 255 + 50 * 128) /
    // 255 = 152, and 0 at alpha 1 gives 254.
    auto over_white = [](int c, int a) { return ((255 - a) * 255 + c * a) / 255; };
    const std::vector<std::uint8_t> want = {
        30, 20, 10, 255,  // opaque: kept, in blue, green, red order
        255, 255, 255, 255,
        std::uint8_t(over_white(50, 128)), std::uint8_t(over_white(100, 128)), std::uint8_t(over_white(200, 128)), 255,
        std::uint8_t(over_white(0, 1)), std::uint8_t(over_white(0, 1)), std::uint8_t(over_white(0, 1)), 255};
    // Compared exactly, so a loader that rounded where this formula cuts off would fail on the
    // half-transparent pixel.
    EXPECT_EQ((*img)->pixels, want);

    EXPECT_FALSE(load_image_file(dir / "missing.png"));
    // The name picks the PNG decoder, and the failure has to come back as an error and not as an
    // empty image.
    test::write_file(dir / "junk.png", "junk");
    EXPECT_FALSE(load_image_file(dir / "junk.png"));
}

TEST(LoadImageFile, FallsBackToTheExtensionWhenContentNamesNoFormat) {
    // Nothing but the extension can choose the decoder here, and the decoder then refuses.
    const auto dir = test::fresh_dir("ext");
    test::write_file(dir / "a.webp", std::string(40, 'x'));
    auto img = load_image_file(dir / "a.webp");
    ASSERT_FALSE(img);
    // Searching backwards from position 0 is a test for the start of the text. The prefix shows
    // that the WebP decoder was reached and refused, and that the file was not turned away as an
    // unknown format.
    EXPECT_EQ(img.error().rfind("WebP", 0), 0u) << img.error();
}

}  // namespace
}  // namespace zav
