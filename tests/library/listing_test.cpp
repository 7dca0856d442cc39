/*
 * Checks how a listing brings the item table and the capture folder into line: which names count,
 * which rows are adopted, refreshed, hidden or dropped, and how the answer is sorted and written
 * as JSON. The fixture opens a new database and points the settings at a new capture folder, then
 * list() runs the real list_library over both. Tests change the disk or the table between listings
 * and compare ids, fields and rows. The database and settings belong to the whole process, so they
 * are reset around each test.
 */
#include "library/listing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "library/image_codec.h"
#include "library/shot_scheme.h"
#include "library/thumb.h"
#include "library_env.h"
#include "shell/database.h"
#include "shell/settings.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

// "x.tar.png" counts and "g.png.txt" does not, because only the text after the last dot decides.
// ".png" counts as well, although std::filesystem would report no extension for that name.
TEST(LibraryKind, FollowsTheExtensionAfterTheLastDot) {
    struct Case {
        const char* name;
        const char* kind;  // nullptr: not part of the library
    };
    const Case cases[] = {
        {"a.png", "image"}, {"a.PNG", "image"}, {"b.jpg", "image"}, {"b.JpEg", "image"}, {"c.webp", "image"},
        {"d.mp4", "video"}, {"d.MP4", "video"}, {".png", "image"},  {"x.tar.png", "image"}, {"e.bmp", nullptr},
        {"f.txt", nullptr}, {"png", nullptr},   {"g.png.txt", nullptr}, {"h.", nullptr},
    };
    for (const auto& c : cases) {
        auto kind = library_kind_of(c.name);
        if (c.kind) {
            // The kind is dereferenced on the next line, so an empty one has to end the test here.
            ASSERT_TRUE(kind) << c.name;
            EXPECT_EQ(*kind, c.kind) << c.name;
        } else {
            EXPECT_FALSE(kind) << c.name;
        }
    }
}

TEST(PathKey, LowersEveryLetterNotOnlyAToZ) {
    EXPECT_EQ(path_key("/Pics/SHOT.PNG"), "/pics/shot.png");
    EXPECT_EQ(path_key("/Ảnh/ĐÀ NẴNG.png"), "/ảnh/đà nẵng.png");
    EXPECT_EQ(path_key("/ÄÖÜ/ΑΒΓ.png"), "/äöü/αβγ.png");
    EXPECT_EQ(path_key("ΟΔΟΣ.png"), "οδος.png");  // a closing capital sigma lowers to the final form
    // U+0130 lowers to "i" plus the combining dot U+0307 (bytes CC 87), so this key grows from two
    // bytes to three. A key can be longer than its path.
    EXPECT_EQ(path_key("İ"), "i\xCC\x87");
    // The literal is split after \xFF because a hex escape would otherwise take in the "B" as
    // another digit.
    EXPECT_EQ(path_key("/a\xFF" "B"), "/a\xFF" "b");  // bytes that are not UTF-8 stay
}

class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        test::library_data_dir();
        platform::set_framework(&m_fw);
        reset_database_for_test();
        open_database(test::fresh_dir("listdb") / "app.db");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its database.
        ASSERT_TRUE(database_open());
        m_dir = test::fresh_dir("capture");
        apply_settings(m_fw, Json{{"app", {{"dir", m_dir.string()}}}});
    }
    void TearDown() override {
        reset_database_for_test();
        reset_settings_for_test();
    }

    // Writes PNG bytes whatever the extension of the path. Callers use it for .jpg, .webp and .mp4
    // names too, which works as long as nothing decodes the file.
    fs::path png(const fs::path& path, int w = 4, int h = 3) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 50);
        auto bytes = encode_png(rgb.data(), w, h, 3);
        EXPECT_TRUE(bytes);
        test::write_file(path, *bytes);
        return path;
    }
    // Sets whole seconds with no nanoseconds, so the expected item time in milliseconds is exactly
    // seconds * 1000.
    static void set_mtime(const fs::path& p, std::int64_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    // The failure text is evaluated only when the check fails, so error() is not called on a good
    // result. A failed listing becomes an empty vector and the test can go on.
    std::vector<LibraryItem> list() {
        auto items = list_library();
        EXPECT_TRUE(items) << items.error();
        return items ? *items : std::vector<LibraryItem>{};
    }

    test::FakeFramework m_fw;
    fs::path m_dir;
};

TEST_F(Listing, EmptyFolderAndTableGiveAnEmptyArray) {
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(library_json({}), "[]");
}

// Adoption does not open the picture: width and height stay 0 until thumbnail_for decodes it and
// stores 40 x 30 in the same row.
TEST_F(Listing, AFileCopiedInIsAdoptedAndMeasuredByItsFirstThumbnail) {
    const auto path = png(m_dir / "copied.png", 40, 30);
    auto items = list();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, path.string());
    EXPECT_EQ(items[0].name, "copied.png");
    EXPECT_EQ(items[0].kind, "image");
    EXPECT_EQ(items[0].w, 0);
    EXPECT_EQ(items[0].h, 0);
    EXPECT_EQ(items[0].ms, 0);
    EXPECT_EQ(items[0].size, static_cast<std::int64_t>(fs::file_size(path)));
    EXPECT_GT(items[0].mtime, 0);

    ASSERT_TRUE(thumbnail_for(items[0].id));
    auto again = list();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, items[0].id);
    EXPECT_EQ(again[0].w, 40);
    EXPECT_EQ(again[0].h, 30);
}

// Rows are matched by lowered path, so the renamed file finds its old row. Where the disk tells
// letter case apart, the stored spelling no longer exists, and a check by exact path would drop
// the row and adopt the file under a new id.
TEST_F(Listing, LetterCaseChangeKeepsTheRowAndItsStoredPath) {
    const auto lower = png(m_dir / "shot.png");
    auto stored = db_upsert_item(lower, "image", 4, 3, 0);
    ASSERT_TRUE(stored);
    fs::rename(lower, m_dir / "SHOT.PNG");
    auto items = list();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, stored->id);
    EXPECT_EQ(items[0].path, lower.string());
}

// Both names lower to one key and share one row. The second listing proves that the two spellings
// do not replace each other's row on every pass. A disk that ignores case holds one file here,
// with the same result.
TEST_F(Listing, TwoNamesOfOneKeyAreAdoptedOnce) {
    png(m_dir / "twin.png");
    png(m_dir / "TWIN.PNG");
    auto first = list();
    ASSERT_EQ(first.size(), 1u);
    auto second = list();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].id, first[0].id);
}

TEST_F(Listing, ADeletedFileLosesItsRowAndThumbnail) {
    const auto kept = png(m_dir / "kept.png");
    const auto gone = png(m_dir / "gone.png");
    auto gone_item = db_upsert_item(gone, "image", 4, 3, 0);
    ASSERT_TRUE(gone_item);
    ASSERT_TRUE(db_upsert_item(kept, "image", 4, 3, 0));
    // Placeholder bytes are enough, since the test only asks whether the file is removed with its
    // row.
    test::write_file(thumb_path(gone_item->id), "jpeg");
    fs::remove(gone);
    auto items = list();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "kept.png");
    EXPECT_FALSE(db_get_item(gone_item->id));
    EXPECT_FALSE(fs::exists(thumb_path(gone_item->id)));
    EXPECT_TRUE(m_fw.events_named("lib-del").empty());
}

// A listed file swapped for a link or a folder, in the capture folder or elsewhere, is no
// longer a file of the library: its row goes as if the file had been deleted.
TEST_F(Listing, AFileSwappedForALinkOrAFolderLosesItsRow) {
    const auto other_dir = test::fresh_dir("swap-elsewhere");
    const auto outside = png(other_dir / "outside.png");
    // The two rounds cover both ways an item is reached: by scanning the capture folder, and by
    // its row alone for a file elsewhere.
    for (const auto& folder : {m_dir, other_dir}) {
        const auto linked = png(folder / "linked.png");
        const auto foldered = png(folder / "foldered.png");
        auto a = db_upsert_item(linked, "image", 4, 3, 0);
        auto b = db_upsert_item(foldered, "image", 4, 3, 0);
        ASSERT_TRUE(a && b);
        fs::remove(linked);
        fs::create_symlink(outside, linked);
        fs::remove(foldered);
        fs::create_directories(foldered / "x.png");
        for (const auto& item : list()) EXPECT_NE(item.name.substr(0, 6), "linked") << item.path;
        EXPECT_FALSE(db_get_item(a->id));
        EXPECT_FALSE(db_get_item(b->id));
        // Dropping the row must not delete through the link, so the target has to be there still.
        EXPECT_TRUE(fs::exists(outside));
    }
}

// A scan of the capture folder cannot find this item, so its row is judged by its own file. A file
// missing from a present folder costs the row, while a missing folder only hides the item until it
// returns.
TEST_F(Listing, ItemsOfAnotherFolderStayWhileTheirFilesExist) {
    const auto old_dir = test::fresh_dir("old-capture");
    const auto old = png(old_dir / "old.png");
    auto old_item = db_upsert_item(old, "image", 4, 3, 0);
    ASSERT_TRUE(old_item);
    auto items = list();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, old_item->id);

    // A folder that is not there (a drive not connected): kept in the table, not answered.
    fs::rename(old_dir, old_dir.string() + "-unplugged");
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(db_get_item(old_item->id));
    fs::rename(old_dir.string() + "-unplugged", old_dir);
    ASSERT_EQ(list().size(), 1u);
}

TEST_F(Listing, AChangedFileIsRefreshedAndItsThumbnailMarkedOld) {
    const auto path = png(m_dir / "v.mp4");  // any bytes serve: nothing is decoded here
    auto item = db_upsert_item(path, "video", 320, 240, 5000);
    ASSERT_TRUE(item);
    (void)with_db([&](sqlite3* db) {
        auto s = cached_statement(db, kSqlThumbMade);
        sqlite3_bind_int64(*s, 1, item->id);
        sqlite3_bind_int64(*s, 2, 320);
        sqlite3_bind_int64(*s, 3, 240);
        sqlite3_bind_int64(*s, 4, 5000);
        sqlite3_step(*s);
        // The statement is cached for reuse, so it is reset rather than finalized.
        sqlite3_reset(*s);
    });
    // Without this check the zero expected after the listing could simply be the starting value.
    ASSERT_NE(test::item_thumb_column(item->id), 0);
    // Both size and time now differ from the row, which is how the listing sees the change without
    // decoding anything.
    test::write_file(path, std::string(5000, 'x'));
    set_mtime(path, 1'800'000'000);
    auto items = list();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].size, 5000);
    EXPECT_EQ(items[0].mtime, 1'800'000'000'000);
    // The old picture size is cleared to 0 for the next thumbnail to measure, while the stored
    // duration is kept.
    EXPECT_EQ(items[0].w, 0);
    EXPECT_EQ(items[0].h, 0);
    EXPECT_EQ(items[0].ms, 5000);
    EXPECT_EQ(test::item_thumb_column(item->id), 0);
    auto row = db_get_item(item->id);
    ASSERT_TRUE(row);
    // The refreshed values must be in the table as well as in the answer.
    EXPECT_EQ(*row, items[0]);
}

TEST_F(Listing, SkipsEmptyFilesFoldersLinksAndOtherNames) {
    test::write_file(m_dir / "reserved.png", "");
    fs::create_directory(m_dir / "folder.png");
    png(m_dir / "real.png");
    // The link leads to a good picture in the same folder, so it is skipped for being a link and
    // not for its content.
    fs::create_symlink(m_dir / "real.png", m_dir / "link.png");
    test::write_file(m_dir / "notes.txt", "text");
    auto items = list();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "real.png");
}

// a and b share one time, so the larger id goes first. Which of them gets the larger id depends on
// the order of the folder scan, so the test compares ids and not names.
TEST_F(Listing, SortsByTimeThenIdNewestFirst) {
    const auto a = png(m_dir / "a.png");
    const auto b = png(m_dir / "b.jpg");
    const auto c = png(m_dir / "c.webp");
    set_mtime(a, 1'700'000'000);
    set_mtime(b, 1'700'000'000);
    set_mtime(c, 1'600'000'000);
    auto first = list();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].mtime, first[1].mtime);
    EXPECT_GT(first[0].id, first[1].id);
    EXPECT_EQ(first[2].name, "c.webp");
    // An already adopted file moves from last to first, so the sort has to use the time read in
    // this listing.
    set_mtime(c, 1'900'000'000);
    auto second = list();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].name, "c.webp");
    EXPECT_GT(second[1].id, second[2].id);
}

TEST_F(Listing, TheAnswerIsTheCompactJsonArrayOfTheItems) {
    png(m_dir / "one.png");
    auto items = list();
    ASSERT_EQ(items.size(), 1u);
    std::string one;
    item_to_json(items[0], one);
    EXPECT_EQ(library_json(items), "[" + one + "]");
    // The same item twice shows the comma between elements and that the writer does not merge
    // duplicates.
    EXPECT_EQ(library_json({items[0], items[0]}), "[" + one + "," + one + "]");
}

TEST_F(Listing, WithoutADatabaseItFails) {
    png(m_dir / "x.png");
    // The listing must report an error here, which a caller can tell apart from an empty library.
    reset_database_for_test();
    auto items = list_library();
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), "CSDL chua mo");
}

}  // namespace
}  // namespace zav
