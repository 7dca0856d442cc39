// Reading image files of the library: only regular files under their own names, and only the
// bytes a decoder of the declared picture can use.
#include "library/image_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "library/capture_files.h"
#include "library/image_codec.h"
#include "library_env.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kJunkBytes = std::uintmax_t(1000) << 20;

std::string small_png() {
    std::vector<std::uint8_t> rgb(5 * 4 * 3, 200);
    return encode_png(rgb.data(), 5, 4, 3).value();
}

// A file of `bytes` followed by zeros up to `size`, without using the disk for them.
void write_sparse(const fs::path& path, const std::string& bytes, std::uintmax_t size) {
    test::write_file(path, bytes);
    fs::resize_file(path, size);
}

// Whatever stands under an image's name, nothing but a regular file is opened: a FIFO does not
// block, a link is not followed, a folder is refused.
TEST(ImageFile, OnlyARegularFileUnderItsOwnNameIsOpened) {
    const auto dir = test::fresh_dir("imgfile");
    const auto outside = dir / "outside.png";
    test::write_file(outside, small_png());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to a picture", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside.png"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".png");
        c.make(path);
        EXPECT_FALSE(open_image_file(path));
        auto loaded = load_image_file(path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().rfind(path.string() + ": ", 0), 0u) << loaded.error();
    }
    EXPECT_TRUE(load_image_file(outside));
}

// A huge file whose leading bytes name no picture costs one small read; a real picture with
// junk appended is read only as far as its declared size can need.
TEST(ImageFile, OnlyWhatTheDecoderCanUseIsRead) {
    const auto dir = test::fresh_dir("imgneed");
    write_sparse(dir / "junk.png", "", kJunkBytes);
    write_sparse(dir / "text.png", "hello, not a picture", kJunkBytes);
    write_sparse(dir / "padded.png", small_png(), kJunkBytes);
    for (const char* name : {"junk.png", "text.png"}) {
        auto file = open_image_file(dir / name);
        ASSERT_TRUE(file) << file.error();
        EXPECT_LE(file->need, kImageHeadBytes) << name;
        EXPECT_FALSE(load_image_file(dir / name)) << name;
    }
    auto padded = open_image_file(dir / "padded.png");
    ASSERT_TRUE(padded) << padded.error();
    EXPECT_LT(padded->need, std::uint64_t(32) << 20);
    auto picture = load_image_file(dir / "padded.png");
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ((*picture)->w, 5);
    EXPECT_EQ((*picture)->h, 4);
}

TEST(ImageFile, TheBytesNeededFollowTheDeclaredPicture) {
    const std::string png = small_png();
    // 5 x 4 pixels: far less than the room kept for metadata.
    EXPECT_EQ(image_bytes_needed(png, "png", png.size()), png.size());
    EXPECT_GT(image_bytes_needed(png, "png", kJunkBytes), png.size());
    EXPECT_LT(image_bytes_needed(png, "png", kJunkBytes), std::uint64_t(17) << 20);
    // WebP states its own length.
    const auto webp = encode_image(test::screen_like_image(16, 16), "webp").value();
    EXPECT_EQ(image_bytes_needed(webp, "webp", kJunkBytes), webp.size());
    // No picture named: what was read is all there is to decode.
    EXPECT_EQ(image_bytes_needed("GIF89a....", "png", kJunkBytes), 10u);
    // Never more than the file.
    EXPECT_EQ(image_bytes_needed(png.substr(0, 40), "png", 40), 40u);
}

// A JPEG may state its size behind large metadata; the header is looked for further on.
TEST(ImageFile, AJpegSizeBehindLargeMetadataIsFound) {
    const auto dir = test::fresh_dir("imgjpeg");
    const std::string jpeg = encode_image(test::screen_like_image(40, 30), "jpg").value();
    std::string padded = jpeg.substr(0, 2);
    for (int i = 0; i < 4; ++i) {  // four APP15 segments of almost 64 KiB each
        const std::size_t length = 65533;
        padded += '\xFF';
        padded += '\xEF';
        padded += static_cast<char>(length >> 8);
        padded += static_cast<char>(length & 0xFF);
        padded += std::string(length - 2, 'm');
    }
    padded += jpeg.substr(2);
    test::write_file(dir / "meta.jpg", padded);
    auto picture = load_image_file(dir / "meta.jpg");
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ((*picture)->w, 40);
}

}  // namespace
}  // namespace zav
