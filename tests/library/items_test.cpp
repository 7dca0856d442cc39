/*
 * Checks how library rows are stored, read back, deleted and turned into JSON and events. Tests on
 * stored items share a fixture that opens a new database file and a new folder for each of them;
 * they write real files there, because size and time are taken from the disk while kind and
 * dimensions come from the caller. The last tests need no application database: they feed
 * hand-made items or literal SELECT rows straight to the converters, or collect events in a fake
 * framework.
 */
#include "library/items.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "support/fake_framework.h"
#include "library_env.h"
#include "shell/database.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

class Items : public ::testing::Test {
protected:
    // The reset comes before the open so that no database left by an earlier test in this process
    // is used. A failed assertion here keeps the test body from running.
    void SetUp() override {
        test::library_data_dir();
        reset_database_for_test();
        open_database(test::fresh_dir("itemsdb") / "app.db");
        ASSERT_TRUE(database_open());
        m_dir = test::fresh_dir("items");
    }
    void TearDown() override { reset_database_for_test(); }

    // Gives the row a non-zero thumb column through the library's own statement, without making a
    // thumbnail file.
    void mark_thumb_made(std::int64_t id) {
        (void)with_db([&](sqlite3* db) {
            auto s = cached_statement(db, kSqlThumbMade);
            ASSERT_TRUE(s);
            sqlite3_bind_int64(*s, 1, id);
            sqlite3_bind_int64(*s, 2, 1);
            sqlite3_bind_int64(*s, 3, 1);
            sqlite3_bind_int64(*s, 4, 0);
            EXPECT_EQ(sqlite3_step(*s), SQLITE_DONE);
            // The statement stays in the cache, so it is reset, not finalized; left stepped, it
            // would refuse new bindings on its next use.
            sqlite3_reset(*s);
        });
    }

    fs::path m_dir;
};

TEST_F(Items, StoringAgainKeepsTheIdTakesNewValuesAndResetsThumb) {
    const auto path = m_dir / "shot.png";
    test::write_file(path, "12345");
    auto first = db_upsert_item(path, "image", 10, 20, 0);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->size, 5);
    EXPECT_GT(first->mtime, 0);
    EXPECT_EQ(first->name, "shot.png");
    mark_thumb_made(first->id);
    // Without this, a column that was 0 all along would pass the check after the second store.
    ASSERT_NE(test::item_thumb_column(first->id), 0);

    test::write_file(path, "1234567");
    auto second = db_upsert_item(path, "video", 30, 40, 900);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(second->kind, "video");
    EXPECT_EQ(second->w, 30);
    EXPECT_EQ(second->h, 40);
    EXPECT_EQ(second->ms, 900);
    EXPECT_EQ(second->size, 7);
    EXPECT_EQ(test::item_thumb_column(first->id), 0);

    auto other = db_upsert_item(m_dir / "other.png", "image", 1, 1, 0);
    ASSERT_TRUE(other);
    EXPECT_GT(other->id, first->id);
    auto got = db_get_item(first->id);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, *second);
}

// A.PNG finds the row of a.png: paths match without regard to case and the first spelling stays,
// yet the other values come from the second call (w goes from 1 to 2).
TEST_F(Items, LetterCaseOfAStoredPathIsKept) {
    auto lower = db_upsert_item(m_dir / "a.png", "image", 1, 1, 0);
    ASSERT_TRUE(lower);
    auto upper = db_upsert_item(m_dir / "A.PNG", "image", 2, 2, 0);
    ASSERT_TRUE(upper) << upper.error();
    EXPECT_EQ(upper->id, lower->id);
    EXPECT_EQ(upper->name, "a.png");
    EXPECT_EQ(upper->w, 2);
}

TEST_F(Items, MissingFileAndPre1970FileHaveZeroSizeOrTime) {
    auto missing = db_upsert_item(m_dir / "gone.png", "image", 1, 1, 0);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->size, 0);
    EXPECT_EQ(missing->mtime, 0);

    const auto old = m_dir / "old.png";
    test::write_file(old, "abc");
    // One day before the epoch, for both access and modification time. The negative time is stored
    // as 0, while the size of 3 proves the file itself was found.
    const struct timespec times[2] = {{-86400, 0}, {-86400, 0}};
    if (::utimensat(AT_FDCWD, old.c_str(), times, 0) != 0) GTEST_SKIP() << "file system refuses times before 1970";
    auto item = db_upsert_item(old, "image", 1, 1, 0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size, 3);
    EXPECT_EQ(item->mtime, 0);
}

TEST_F(Items, UnknownIdFailsAndDeleteRemovesRowAndThumbnail) {
    EXPECT_FALSE(db_get_item(4242));
    auto item = db_upsert_item(m_dir / "x.png", "image", 1, 1, 0);
    ASSERT_TRUE(item);
    fs::create_directories(thumb_path(item->id).parent_path());
    test::write_file(thumb_path(item->id), "jpeg");
    db_delete_item(item->id);
    EXPECT_FALSE(db_get_item(item->id));
    EXPECT_FALSE(fs::exists(thumb_path(item->id)));
}

// The thumbnail's path follows from the id alone, so deletion can remove it with no row to look
// up.
TEST_F(Items, WithoutADatabaseEveryOperationSaysSoButDeleteStillRemovesTheThumbnail) {
    reset_database_for_test();
    EXPECT_EQ(db_upsert_item(m_dir / "x.png", "image", 1, 1, 0).error(), "CSDL chua mo");
    EXPECT_EQ(db_get_item(1).error(), "CSDL chua mo");
    fs::create_directories(thumb_path(77).parent_path());
    test::write_file(thumb_path(77), "jpeg");
    db_delete_item(77);
    EXPECT_FALSE(fs::exists(thumb_path(77)));
}

TEST(ItemJson, IsExactlyNineMembersInOrder) {
    LibraryItem item{.id = 7, .path = "/p/a \"b\".png", .name = "a \"b\".png", .kind = "image",
                     .w = 0, .h = 2, .ms = 0, .size = -3, .mtime = 1700000000123};
    std::string out = "[";
    // The writer appends: the bracket already in the string must survive. It is cut off again
    // below to compare with the other writer, which must give the same text.
    item_to_json(item, out);
    EXPECT_EQ(out,
              "[{\"id\":7,\"path\":\"/p/a \\\"b\\\".png\",\"name\":\"a \\\"b\\\".png\",\"kind\":\"image\","
              "\"w\":0,\"h\":2,\"ms\":0,\"size\":-3,\"mtime\":1700000000123}");
    EXPECT_EQ(item_info_json(item).dump(), out.substr(1));

    // Bytes that are not UTF-8 never make the writers throw.
    item.path = "/p/\xff.png";
    std::string bad;
    EXPECT_NO_THROW(item_to_json(item, bad));
    EXPECT_NO_THROW((void)item_info_json(item).dump());
}

TEST(ItemRows, NullOrWronglyTypedColumnFails) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // The eight columns hold no name; it is derived from the path. Each row after the first spoils
    // one column: a NULL number, a number as the path, text as the last number.
    const char* rows[] = {"SELECT 1, '/a.png', 'image', 1, 2, 3, 4, 5",
                          "SELECT 1, '/a.png', 'image', NULL, 2, 3, 4, 5",
                          "SELECT 1, 5, 'image', 1, 2, 3, 4, 5",
                          "SELECT 1, '/a.png', 'image', 1, 2, 3, 4, 'x'"};
    for (int i = 0; i < 4; ++i) {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, rows[i], -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        auto item = row_to_item(s);
        EXPECT_EQ(item.has_value(), i == 0) << rows[i];
        if (i == 0) {
            EXPECT_EQ(item->name, "a.png");
            EXPECT_EQ(item->mtime, 5);
        }
        // An open statement would make sqlite3_close fail with SQLITE_BUSY and keep the connection
        // alive.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
}

TEST(ItemEvents, CarryTheItemAndTheId) {
    test::FakeFramework fw;
    LibraryItem item{.id = 3, .path = "/x/y.png", .name = "y.png", .kind = "image"};
    ASSERT_TRUE(emit_lib_add(fw, item));
    ASSERT_TRUE(emit_lib_del(fw, 3));
    auto adds = fw.events_named("lib-add");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].target, "");
    EXPECT_EQ(adds[0].payload.dump(),
              "{\"id\":3,\"path\":\"/x/y.png\",\"name\":\"y.png\",\"kind\":\"image\",\"w\":0,\"h\":0,\"ms\":0,\"size\":0,"
              "\"mtime\":0}");
    auto dels = fw.events_named("lib-del");
    ASSERT_EQ(dels.size(), 1u);
    EXPECT_EQ(dels[0].payload, Json(3));
}

}  // namespace
}  // namespace zav
