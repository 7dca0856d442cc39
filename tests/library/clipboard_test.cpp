/*
 * Follows a captured image from its blue, green, red, alpha bytes to the PNG and BMP forms offered
 * on the clipboard. The conversion steps are checked first, byte by byte: bgra_to_rgba, then
 * build_dibv5, then build_bmp_file, each taking the result of the one before. The copy tests then
 * hand copy_image_with a fake clipboard that can fail on demand and keeps the offered forms, which
 * are called later to get their bytes. The last test goes through the process-wide clipboard and
 * runs in test mode only.
 */
#include "library/clipboard.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/test_mode.h"
#include "library/bmp.h"
#include "library/image_codec.h"

namespace zav {
namespace {

// Reads four bytes, lowest first, starting from the highest. The cast matters: a plain char of
// 0xFF may be negative and would set all upper bits when or-ed in. The caller makes sure that at +
// 4 is within the string.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
    return v;
}

// Pixel (x, y) is stored as x, y, x + 16y, alpha; (1, 2) gives 1, 2, 33. In row 0 the first and
// third bytes are equal, so a mix-up of red and blue shows only from row 1 down.
CapturedImage image_of(int w, int h, std::uint8_t alpha = 255) {
    CapturedImage img;
    img.w = w;
    img.h = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.pixels.insert(img.pixels.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y * 16), alpha});
    return img;
}

// Records each offer; fails the first `failures` attempts with `fault`. The forms are made
// only when a test asks for them, like a client of the real selection.
class FakeClipboard : public platform::Clipboard {
public:
    int failures = 0;
    platform::ClipboardFault fault;
    int calls = 0;
    platform::ClipboardForm png_form, bmp_form;

    platform::ClipboardResult set_image(platform::ClipboardForm p, platform::ClipboardForm b,
                                        std::chrono::milliseconds) override {
        // Counted before the comparison, so with `failures` at 7 the calls 1 to 7 fail and the
        // eighth succeeds. The forms are kept on success only.
        ++calls;
        if (calls <= failures) return std::unexpected(fault);
        png_form = std::move(p);
        bmp_form = std::move(b);
        return {};
    }
    // Calls the form and copies its bytes; without an accepted offer the result is empty.
    std::string png() const { return png_form ? *png_form() : std::string(); }
    std::string bmp() const { return bmp_form ? *bmp_form() : std::string(); }
    platform::ClipboardResult set_files(std::vector<std::filesystem::path>, bool, std::chrono::milliseconds) override {
        return {};
    }
};

TEST(BgraToRgba, SwapsWholeGroupsAndForcesAlpha) {
    const std::vector<std::uint8_t> in = {1, 2, 3, 4, 5, 6};
    // The full group 1, 2, 3, 4 becomes 3, 2, 1, 255; the leftover 5, 6 do not fill a group and
    // pass through unchanged.
    EXPECT_EQ(bgra_to_rgba(in), (std::vector<std::uint8_t>{3, 2, 1, 255, 5, 6}));
    EXPECT_EQ(in, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    const std::vector<std::uint8_t> tiny = {9, 8, 7};
    EXPECT_EQ(bgra_to_rgba(tiny), tiny);
    EXPECT_TRUE(bgra_to_rgba({}).empty());
}

TEST(Dibv5, OnePixelIsA128ByteBlockWithTheFixedHeader) {
    const CapturedImage img = image_of(1, 1, 0);  // a zero alpha must arrive as 255
    const auto dib = build_dibv5(bgra_to_rgba(img.pixels), 1, 1);
    // 124 bytes of header and one pixel of four bytes.
    ASSERT_EQ(dib.size(), 128u);
    // Pairs of byte offset and expected 32-bit value. The height at 8 is positive, which means
    // bottom-up rows, and 20 holds the pixel bytes, 1 * 1 * 4.
    const std::pair<std::size_t, std::uint32_t> fields[] = {
        {0, 124}, {4, 1}, {8, 1}, {16, 3}, {20, 4}, {24, 0}, {28, 0}, {32, 0}, {36, 0},
        {40, 0x00FF0000}, {44, 0x0000FF00}, {48, 0x000000FF}, {52, 0xFF000000}, {56, 0x73524742},
        {108, 4}, {112, 0}, {116, 0}, {120, 0}};
    for (const auto& [at, want] : fields) EXPECT_EQ(le32(dib, at), want) << "offset " << at;
    // Two 16-bit fields read as one number: planes in the low half, depth in the high half.
    EXPECT_EQ(le32(dib, 12), (32u << 16) | 1u);  // planes 1, 32 bits per pixel
    for (std::size_t at = 60; at < 108; ++at) EXPECT_EQ(dib[at], 0) << "end points and gamma at " << at;
    // The pixel is back in its captured byte order, with just the alpha changed from 0 to 255.
    EXPECT_EQ(dib.substr(124), std::string({char(img.pixels[0]), char(img.pixels[1]), char(img.pixels[2]), char(0xFF)}));
}

TEST(Dibv5, RowsAreStoredBottomUpAndTheMiddleRowStays) {
    const CapturedImage img = image_of(2, 3);
    const auto dib = build_dibv5(bgra_to_rgba(img.pixels), 2, 3);
    ASSERT_EQ(dib.size(), 124u + 2 * 3 * 4);
    // Two pixels of four bytes; 32-bit rows need no padding.
    const std::size_t row = 8;
    for (int y = 0; y < 3; ++y) {
        const std::string stored = dib.substr(124 + row * y, row);
        // Stored row y is source row 2 - y, so rows 0 and 2 trade places and row 1 maps to itself.
        const std::string source(reinterpret_cast<const char*>(img.pixels.data()) + row * (2 - y), row);
        EXPECT_EQ(stored, source) << "memory row " << y;
    }
}

TEST(BmpForm, IsAFileThatDecodesToTheImage) {
    const CapturedImage img = image_of(5, 3, 7);
    const auto bmp = build_bmp_file(build_dibv5(bgra_to_rgba(img.pixels), 5, 3));
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(le32(bmp, 2), bmp.size());
    EXPECT_EQ(le32(bmp, 10), 14u + 124u);
    auto decoded = decode_bmp(bmp);
    ASSERT_TRUE(decoded) << decoded.error();
    // The source alpha of 7 is gone: both sides have 255, as bgra_to_rgba sets it before the block
    // is built.
    EXPECT_EQ(decoded->rgba, bgra_to_rgba(img.pixels));
}

TEST(CopyImage, OffersPngAndBmpOfTheImage) {
    FakeClipboard cb;
    const CapturedImage img = image_of(4, 3, 0);
    const auto before = img.pixels;
    ASSERT_TRUE(copy_image_with(cb, img, std::chrono::milliseconds(0)));
    // The conversion must work on a copy and leave the caller's pixels alone.
    EXPECT_EQ(img.pixels, before);
    EXPECT_EQ(cb.calls, 1);
    const std::string png_bytes = cb.png();
    auto png = decode_png(png_bytes);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->rgba, bgra_to_rgba(img.pixels));  // opaque: alpha 255 everywhere
    auto bmp = decode_bmp(cb.bmp());
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->rgba, png->rgba);
    EXPECT_EQ(cb.bmp(), build_bmp_file(build_dibv5(bgra_to_rgba(img.pixels), 4, 3)));
}

TEST(CopyImage, AShotsPngIsEncodedOnceForTheSaveAndTheClipboard) {
    FakeClipboard cb;
    auto image = std::make_shared<const CapturedImage>(image_of(6, 5));
    auto shared = std::make_shared<SharedPng>(image);
    ASSERT_TRUE(copy_image_with(cb, image, shared, std::chrono::milliseconds(0)));
    auto saved = shared->get();  // what the save writes
    ASSERT_TRUE(saved);
    // Called directly and not through png(), which would copy the bytes and lose the address
    // compared below.
    const auto offered = cb.png_form();
    EXPECT_EQ(offered.get(), saved->get());  // the same bytes, not a second encode
    EXPECT_NE(cb.bmp_form().get(), cb.bmp_form().get());  // the bitmap is made per request, never kept
}

TEST(CopyImage, RetriesUpToEightAttemptsAndAnswersTheLastError) {
    FakeClipboard flaky;
    // Seven failures leave the eighth attempt to succeed, the last one allowed.
    flaky.failures = 7;
    EXPECT_TRUE(copy_image_with(flaky, image_of(2, 2), std::chrono::milliseconds(0)));
    EXPECT_EQ(flaky.calls, 8);

    FakeClipboard busy;
    // More failures than attempts: the calls stop at 8, and the default fault is reported as the
    // busy text.
    busy.failures = 100;
    auto r = copy_image_with(busy, image_of(2, 2), std::chrono::milliseconds(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(busy.calls, 8);
    EXPECT_EQ(r.error(), kClipBusyText);

    FakeClipboard refused;
    refused.failures = 100;
    // A rejected offer is reported with its own message and code, here 5, instead of the busy
    // text.
    refused.fault = {platform::ClipboardFault::Kind::Rejected,
                     "gtk_clipboard_set_with_data failed with error: no owner", 5};
    r = copy_image_with(refused, image_of(2, 2), std::chrono::milliseconds(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Unknown error while interacting with the clipboard: gtk_clipboard_set_with_data failed with error: no "
              "owner (os error 5)");
}

TEST(CopyImage, ImpossibleImageIsAConversionError) {
    FakeClipboard cb;
    CapturedImage bad;
    bad.w = 3;
    bad.h = 3;
    // 3 x 3 pixels need 36 bytes and there are 5, so the copy must fail before the clipboard is
    // called at all.
    bad.pixels.resize(5);
    auto r = copy_image_with(cb, bad, std::chrono::milliseconds(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kClipConvertText);
    EXPECT_EQ(cb.calls, 0);
}

TEST(CopyImage, TestModeOnlyLogs) {
    if (!test_mode()) GTEST_SKIP() << "needs ZAV_SHOT_TEST=1";
    FakeClipboard cb;
    platform::set_clipboard(&cb);
    // Empties the log, so that the comparison below sees this copy's entry alone.
    take_test_log();
    ASSERT_TRUE(copy_image_to_clipboard(image_of(300, 200)));
    // The fake is a local object, so the global pointer to it is cleared before the test ends.
    platform::set_clipboard(nullptr);
    EXPECT_EQ(take_test_log(), std::vector<std::string>{"clip-image 300x200"});
    EXPECT_EQ(cb.calls, 0);
}

}  // namespace
}  // namespace zav
