/*
 * Checks the thumbnail path from the size arithmetic, through the averaging reduction, to the
 * finished JPEG and its database row. The pure functions are tested on small buffers with
 * hand-worked results, and the rest goes through a fixture that opens a new database and a new
 * picture folder for each test. There a source file is written, registered with db_upsert_item and
 * given to make_thumbnail, with pixels or without; the returned bytes, the stored file and the row
 * are then compared. Large pictures also have their peak memory measured in a child, under a
 * whole-decode limit lowered for the test.
 */
#include "library/thumb.h"

#include <gtest/gtest.h>

#include "library/area_downscaler.h"
#include "library/capture_files.h"
#include "library/image_codec.h"
#include "library/image_reduce.h"
#include "library/thumb_source.h"
#include "bmp_files.h"
#include "library_env.h"
#include "record/mp4_writer.h"
#include "shell/database.h"
#include "support/peak_memory.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

// The tighter of 480 / w and 320 / h sets the scale, and fractions are cut off: 1366 x 768 scales
// by 480 / 1366, giving a height of 269.87 and so 269. A side never drops below 1, as 5000 x 1
// shows, where the height would be 0.096.
TEST(ThumbFit, FitsInto480By320WithoutEnlarging) {
    struct Case {
        int w, h, tw, th;
    };
    // The 533 x 100 case pins the arithmetic itself. An exact 533 * 480 / 533 would be 480, so the
    // expected 479 depends on an inexact ratio being cut off, and reordering the operations can
    // change it.
    const Case cases[] = {
        {1920, 1080, 480, 270}, {1366, 768, 480, 269}, {800, 600, 426, 320}, {1080, 1920, 180, 320},
        {1000, 2000, 160, 320}, {200, 100, 200, 100},  {5000, 1, 480, 1},    {533, 100, 479, 90},
        {1, 5000, 1, 320},      {1, 1, 1, 1},          {480, 320, 480, 320}, {100000, 10, 480, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thumb_fit(c.w, c.h), (ThumbSize{c.tw, c.th})) << c.w << "x" << c.h;
    }
}

// Builds grey RGB pixels by repeating each value three times. The list is flat, so a picture of
// several rows is written row after row. Values must lie in 0..255, since the cast would wrap
// others.
std::vector<std::uint8_t> rgb_row(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        for (int k = 0; k < 3; ++k) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// In the 3 into 2 case each output pixel covers 1.5 source pixels: (0 + 90 / 2) / 1.5 = 30 and (90
// / 2 + 180) / 1.5 = 150.
TEST(DownscaleArea, AveragesCoveredAreasAndBlendsCutPixels) {
    // 2 x 2 into 1 x 1: the rounded mean (10 + 20 + 30 + 41) / 4 = 25.25.
    EXPECT_EQ(downscale_area(rgb_row({10, 20, 30, 41}), 2, 2, 1, 1), rgb_row({25}));
    // 3 into 2: each output pixel takes one whole source pixel and half of the middle one.
    EXPECT_EQ(downscale_area(rgb_row({0, 90, 180}), 3, 1, 2, 1), rgb_row({30, 150}));
    // Rounding half up: (0 + 255) / 2 = 127.5.
    EXPECT_EQ(downscale_area(rgb_row({0, 255}), 2, 1, 1, 1), rgb_row({128}));
    // The same size leaves the pixels alone.
    const auto same = rgb_row({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(downscale_area(same, 3, 2, 3, 2), same);
    // Channels stay apart.
    const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 0, 255};
    // Red and blue each average 255 with 0 and round up to 128, while green stays 0; mixing the
    // channels would show there first.
    EXPECT_EQ(downscale_area(rgb, 2, 1, 1, 1), (std::vector<std::uint8_t>{128, 0, 128}));
    // Enlarging or a buffer of the wrong length makes nothing.
    EXPECT_TRUE(downscale_area(rgb, 2, 1, 3, 1).empty());
    // A 2 x 2 picture needs 2 * 2 * 3 = 12 bytes, and rgb holds 6.
    EXPECT_TRUE(downscale_area(rgb, 2, 2, 1, 1).empty());
}

// Both ratios are fractional here, 1366 / 480 = 2.85 and 768 / 269 = 2.86, so most output pixels
// blend cut source pixels. Weights that did not add up to the divisor would shift a flat colour by
// one, which is why the comparison is exact.
TEST(DownscaleArea, FlatPictureStaysFlatAtOddRatios) {
    const int w = 1366, h = 768;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 100;
        rgb[i + 2] = 7;
    }
    const auto size = thumb_fit(w, h);
    const auto out = downscale_area(rgb, w, h, size.w, size.h);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(size.w) * size.h * 3);
    for (std::size_t i = 0; i < out.size(); i += 3) {
        ASSERT_EQ(out[i], 200);
        ASSERT_EQ(out[i + 1], 100);
        ASSERT_EQ(out[i + 2], 7);
    }
}

// Gives each test its own database and source folder. Row ids therefore repeat between tests,
// which matters wherever a thumbnail path is derived from an id.
class MakeThumbnail : public ::testing::Test {
protected:
    void SetUp() override {
        test::library_data_dir();
        reset_database_for_test();
        open_database(test::fresh_dir("thumbdb") / "app.db");
        // A fatal failure in SetUp keeps the test body from running without a database.
        ASSERT_TRUE(database_open());
        m_dir = test::fresh_dir("thumbs");
    }
    void TearDown() override { reset_database_for_test(); }

    // thumb = mtime, as the workers' freshness test reads it.
    bool current(std::int64_t id) {
        // A missing row, a statement that cannot be prepared and an unavailable database all read
        // as "not current".
        auto r = with_db([&](sqlite3* db) -> bool {
            auto s = cached_statement(db, kSqlThumbCurrent);
            if (!s) return false;
            sqlite3_bind_int64(*s, 1, id);
            // The column is read before the reset, because a reset ends the row. The reset itself
            // is needed because the statement is cached and would otherwise stay active on that
            // row for its next user.
            const bool yes = sqlite3_step(*s) == SQLITE_ROW && sqlite3_column_int64(*s, 0) != 0;
            sqlite3_reset(*s);
            return yes;
        });
        return r.value_or(false);
    }

    fs::path m_dir;
};

TEST_F(MakeThumbnail, FromPixelsWritesTheFileAndRecordsTheRow) {
    const auto image = test::screen_like_image(1920, 1080);
    const auto path = m_dir / "shot.png";
    // The content is no picture, so a thumbnail can come only from the pixels passed in.
    test::write_file(path, "not decoded: the pixels are given");
    auto item = db_upsert_item(path, "image", 1920, 1080, 0);
    ASSERT_TRUE(item);
    ASSERT_FALSE(current(item->id));

    const auto rgb = bgra_to_rgb(image);
    auto bytes = make_thumbnail(*item, RgbPixels{rgb, image.w, image.h});
    ASSERT_TRUE(bytes);
    // The caller gets the same bytes that were stored, so it need not read the file back.
    EXPECT_EQ(test::read_file(thumb_path(item->id)), *bytes);
    auto decoded = decode_jpeg(*bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->w, 480);
    EXPECT_EQ(decoded->h, 270);
    EXPECT_TRUE(current(item->id));

    // Pixels that do not match their size make nothing.
    EXPECT_FALSE(make_thumbnail(*item, RgbPixels{std::span(rgb).first(10), image.w, image.h}));
}

TEST_F(MakeThumbnail, FromTheFileMeasuresTheRowAndLaysTransparencyOverWhite) {
    // A transparent 800 x 600 PNG, as a row the listing adopted (w = h = 0).
    std::vector<std::uint8_t> rgba(800 * 600 * 4, 0);
    // Only the left half is painted, opaque blue. The right half stays black with alpha 0, so
    // dropping the alpha instead of blending it would make that half black, not white.
    for (int x = 0; x < 400; ++x)
        for (int y = 0; y < 600; ++y) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 800 + x) * 4];
            p[0] = 0;
            p[1] = 0;
            p[2] = 200;
            p[3] = 255;
        }
    auto png = encode_png(rgba.data(), 800, 600, 4);
    ASSERT_TRUE(png);
    const auto path = m_dir / "clear.png";
    test::write_file(path, *png);
    auto item = db_upsert_item(path, "image", 0, 0, 0);
    ASSERT_TRUE(item);

    auto bytes = make_thumbnail(*item, std::nullopt);
    ASSERT_TRUE(bytes);
    auto decoded = decode_jpeg(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->w, 426);
    EXPECT_EQ(decoded->h, 320);
    // Column 400 of 426 maps back to about source column 751, in the transparent half; column 20
    // below maps to about 37, in the blue one. Both lie far from the edge at column 213, and the
    // bounds are loose because JPEG is lossy.
    const std::uint8_t* right = &decoded->rgba[(static_cast<std::size_t>(160) * 426 + 400) * 4];
    EXPECT_GT(right[0], 245);  // transparent became white
    EXPECT_GT(right[1], 245);
    EXPECT_GT(right[2], 245);
    const std::uint8_t* left = &decoded->rgba[(static_cast<std::size_t>(160) * 426 + 20) * 4];
    EXPECT_LT(left[0], 10);
    EXPECT_GT(left[2], 180);

    auto row = db_get_item(item->id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->w, 800);
    EXPECT_EQ(row->h, 600);
    EXPECT_TRUE(current(item->id));
}

// The largest picture decoded whole while it lives; the one before comes back after it.
class WholeDecodeLimit {
public:
    // The setter returns the limit it replaces, so saving and setting are one step. Instances
    // nest, since inner scopes end first.
    explicit WholeDecodeLimit(std::int64_t pixels) : m_before(set_whole_decode_pixels_for_test(pixels)) {}
    ~WholeDecodeLimit() { set_whole_decode_pixels_for_test(m_before); }

private:
    std::int64_t m_before;
};

// The peak memory of reading an item's source in a child, and whether it came at size.
std::optional<test::PeakGrowth> source_growth(const LibraryItem& item, ThumbSize want) {
    // A process's peak does not fall again, so each reading gets its own child; otherwise an
    // earlier, larger allocation could hide the growth.
    return test::peak_growth_in_child([&]() -> std::uint64_t {
        auto source = image_thumb_source(item);
        // Answers 1 only if the source was read and already has the wanted size; a failed read and
        // a wrong size both give 0.
        return source && source->w == want.w && source->h == want.h;
    });
}

// Pictures past the whole-decode size are read in rows (PNG) or at a reduced scale (JPEG): a
// PNG gives exactly the thumbnail of the whole decode, a JPEG one close to it, and neither
// takes memory by the picture's size, while a whole decode of the same file does.
TEST_F(MakeThumbnail, LargePicturesAreReducedWithoutBeingHeldWhole) {
    const int w = 3072, h = 3072;
    // The picture has 3072 * 3072 = 9,437,184 pixels, nine times this limit of 1,048,576.
    const WholeDecodeLimit limit(std::int64_t(1) << 20);  // well below the picture
    const std::uint64_t picture_rgb = std::uint64_t(w) * h * 3;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = x < w / 2 ? 220 : 10;
            p[1] = static_cast<std::uint8_t>(y / 16);
            p[2] = x < w / 2 ? 10 : 230;
            // Three bands of alpha, opaque, half and clear, make the row reader blend over white
            // in each way.
            p[3] = y < h / 3 ? 255 : y < 2 * h / 3 ? 128 : 0;
        }
    // What the whole decode would give: laid over white, then averaged.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3)
        for (int k = 0; k < 3; ++k) rgb[j + k] = over_white(rgba[i + k], rgba[i + 3]);
    const auto fit = thumb_fit(w, h);
    const auto small = downscale_area(rgb, w, h, fit.w, fit.h);
    const auto want = encode_jpeg_rgb(small.data(), fit.w, fit.h, kThumbQuality);
    ASSERT_TRUE(want);

    const auto png_path = m_dir / "huge.png";
    test::write_file(png_path, encode_png(rgba.data(), w, h, 4).value());
    rgba = {};
    auto png_item = db_upsert_item(png_path, "image", 0, 0, 0);
    ASSERT_TRUE(png_item);
    auto rows = source_growth(*png_item, fit);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->answer, 1u);
    // The picture's RGB takes 27 MB, so the bound is 9 MB.
    EXPECT_LT(rows->bytes, picture_rgb / 3) << (rows->bytes >> 20) << " MB";
    {
        // The measure sees a picture held whole: the same file under the real limit.
        const WholeDecodeLimit whole(kWholeDecodePixels);
        auto held = source_growth(*png_item, fit);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->answer, 1u);
        EXPECT_GT(held->bytes, picture_rgb) << (held->bytes >> 20) << " MB";
    }
    // The inner limit has ended with its block, so this call works under the small limit again.
    auto png_thumb = make_thumbnail(*png_item, std::nullopt);
    ASSERT_TRUE(png_thumb);
    // Equal bytes are possible because both sides average the same blended pixels and encode them
    // at the same quality.
    EXPECT_EQ(*png_thumb, *want);
    auto row = db_get_item(png_item->id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->w, w);
    EXPECT_EQ(row->h, h);

    const auto jpg_path = m_dir / "huge.jpg";
    // JPEG has no alpha, so the pixels already laid over white are encoded.
    test::write_file(jpg_path, encode_jpeg_rgb(rgb.data(), w, h, 90).value());
    auto jpg_item = db_upsert_item(jpg_path, "image", 0, 0, 0);
    ASSERT_TRUE(jpg_item);
    auto reduced = source_growth(*jpg_item, fit);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->answer, 1u);
    EXPECT_LT(reduced->bytes, picture_rgb / 3) << (reduced->bytes >> 20) << " MB";
    auto jpg_thumb = make_thumbnail(*jpg_item, std::nullopt);
    ASSERT_TRUE(jpg_thumb);
    auto got = decode_jpeg(*jpg_thumb);
    auto expected = decode_jpeg(*want);
    ASSERT_TRUE(got && expected);
    // Equal sizes are required before the loop below indexes both buffers together.
    ASSERT_EQ(got->w, fit.w);
    ASSERT_EQ(got->h, fit.h);
    int worst = 0;
    for (std::size_t i = 0; i < got->rgba.size(); ++i)
        worst = std::max(worst, std::abs(int(got->rgba[i]) - int(expected->rgba[i])));
    EXPECT_LT(worst, 40);  // the decoder's own scaling blurs the hard edges a little differently
    row = db_get_item(jpg_item->id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->w, w);
    EXPECT_EQ(row->h, h);
}

// A 66-byte BMP named .png: its header claims masks past the end of the file.
TEST_F(MakeThumbnail, ATruncatedBitmapUnderAnotherNameMakesNothing) {
    // The size is the 14-byte file header plus the 52-byte info header, so no pixel data follows.
    const std::string bmp = test::make_bmp({.header = 52, .bpp = 32, .compression = 6});
    ASSERT_EQ(bmp.size(), 66u);
    const auto path = m_dir / "shot.png";
    test::write_file(path, bmp);
    auto item = db_upsert_item(path, "image", 0, 0, 0);
    ASSERT_TRUE(item);
    fs::remove(thumb_path(item->id));
    EXPECT_FALSE(make_thumbnail(*item, std::nullopt));
    EXPECT_FALSE(current(item->id));
}

TEST_F(MakeThumbnail, VideoTakesTheFirstFrameAndItsDuration) {
    const auto path = m_dir / "clip.mp4";
    {
        auto writer = open_sink_writer(path, 320, 240, 30, false, EncoderPath::Cpu);
        ASSERT_TRUE(writer) << writer.error();
        std::vector<std::uint8_t> frame(320 * 240 * 4, 0);
        for (std::size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = 200;  // blue
            frame[i + 3] = 255;
        }
        // Thirty frames at 30 per second last one second, hence the 900 to 1100 ms accepted below.
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(write_video_frame(*writer, frame.data(), 320 * 4, 320, 240, i * writer->frame_duration()));
        // The file must be finalized before make_thumbnail opens it.
        ASSERT_TRUE(finalize_writer(*writer));
    }
    auto item = db_upsert_item(path, "video", 0, 0, 0);
    ASSERT_TRUE(item);
    auto bytes = make_thumbnail(*item, std::nullopt);
    ASSERT_TRUE(bytes);
    auto decoded = decode_jpeg(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->w, 320);
    EXPECT_EQ(decoded->h, 240);
    // Frames go in with blue first, while the decoded pixels are RGBA, so blue is now at index 2.
    EXPECT_GT(decoded->rgba[2], 150);  // blue
    EXPECT_LT(decoded->rgba[0], 60);
    auto row = db_get_item(item->id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->w, 320);
    EXPECT_EQ(row->h, 240);
    EXPECT_GE(row->ms, 900);
    EXPECT_LE(row->ms, 1100);
}

TEST_F(MakeThumbnail, UnreadableSourcesMakeNothingAndLeaveTheRow) {
    const auto text = m_dir / "broken.png";
    test::write_file(text, "this is no picture");
    auto broken = db_upsert_item(text, "image", 0, 0, 0);
    ASSERT_TRUE(broken);
    fs::remove(thumb_path(broken->id));  // ids start again in each test's database
    EXPECT_FALSE(make_thumbnail(*broken, std::nullopt));
    EXPECT_FALSE(fs::exists(thumb_path(broken->id)));
    EXPECT_FALSE(current(broken->id));

    const auto fake_video = m_dir / "broken.mp4";
    test::write_file(fake_video, "no video either");
    auto video = db_upsert_item(fake_video, "video", 0, 0, 0);
    ASSERT_TRUE(video);
    EXPECT_FALSE(make_thumbnail(*video, std::nullopt));
}

}  // namespace
}  // namespace zav
