// The library database: opening, pragmas, migrations by user_version and the guarded slot.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "shell/database.h"
#include "base/log.h"
#include "support/files.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using zav::test::read_file;

// Runs SQL on a file through a connection of its own, to prepare or inspect it.
void exec_on(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT returns only from this helper, so the calling test runs on; the macro also
    // needs the void return type.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // One call runs every statement in the text, so a caller can create tables and set
    // user_version together. err stays null on success, hence the check before it is printed.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // sqlite3_free accepts null, so this line serves the success and the failure path alike.
    sqlite3_free(err);
    sqlite3_close(db);
}

// Gives the first column of the first row as an integer. SQL that does not compile gives SQLite's
// message, and a statement without a row gives "no row".
Result<std::int64_t> query_int(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
    // Starting as a failure covers both an empty result and a step that ends in an error; only a
    // real row replaces it.
    Result<std::int64_t> out = fail("no row");
    if (sqlite3_step(st) == SQLITE_ROW) out = sqlite3_column_int64(st, 0);
    // The value is read before this, since finalizing ends the row. A statement left open would
    // keep sqlite3_close from closing the connection.
    sqlite3_finalize(st);
    return out;
}

// The type filter matters because sqlite_master also lists indexes by name: an index called items
// does not count as the table. A query that fails answers false as well.
bool has_table(sqlite3* db, const std::string& name) {
    auto n = query_int(db, ("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" + name + "'").c_str());
    return n && *n == 1;
}

// Gives each test an empty folder of its own, named after the process and the test, so runs side
// by side do not meet. The connection slot and app.log are shared by the whole process, which is
// why the slot is reset on both sides and the log is read from a remembered offset.
class Database : public ::testing::Test {
protected:
    void SetUp() override {
        test::shared_data_dir();
        // The slot keeps its first connection, so one left by an earlier test would turn this
        // test's open_database into a no-op.
        reset_database_for_test();
        m_dir = fs::path(::testing::TempDir()) / ("zav_db_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Taken last, so that new_log() returns just what is written after the set-up.
        m_log_start = read_file(log_path()).size();
    }
    void TearDown() override {
        // The connection is let go before the folder that holds its files is removed.
        reset_database_for_test();
        fs::remove_all(m_dir);
    }
    static fs::path log_path() { return data_dir() / "logs" / "app.log"; }
    // Works by byte offset and so relies on the log only growing: substr throws when the offset
    // lies past the end.
    std::string new_log() const { return read_file(log_path()).substr(m_log_start); }
    fs::path db_path() const { return m_dir / "app.db"; }

    fs::path m_dir;
    std::size_t m_log_start = 0;
};

TEST_F(Database, ANewFileRunsBothStepsInOrder) {
    open_database(db_path());
    ASSERT_TRUE(database_open());
    const std::string log = new_log();
    // The newline makes the match exact; without it step 1 would also be found in a line about
    // step 10.
    const auto one = log.find("[INFO] CSDL: da chay buoc 1\n");
    const auto two = log.find("[INFO] CSDL: da chay buoc 2\n");
    ASSERT_NE(one, std::string::npos) << log;
    ASSERT_NE(two, std::string::npos) << log;
    EXPECT_LT(one, two);
    auto checked = with_db([](sqlite3* db) -> Status {
        EXPECT_EQ(query_int(db, "PRAGMA user_version"), 2);
        // foreign_keys belongs to a connection and is not stored in the file, so it has to be
        // asked through the slot's own connection.
        EXPECT_EQ(query_int(db, "PRAGMA foreign_keys"), 1);
        EXPECT_TRUE(has_table(db, "kv"));
        EXPECT_TRUE(has_table(db, "items"));
        return {};
    });
    EXPECT_TRUE(checked);
    exec_on(db_path(), "");  // the file is a real database others can open
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &other), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // WAL mode is recorded in the file, so a second, unrelated connection must report it too.
    ASSERT_EQ(sqlite3_prepare_v2(other, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(other);
}

// Only a file at version 1 gets step 2. One at the current version, a newer one or a negative one
// is opened and used with its version and tables untouched.
TEST_F(Database, ExistingVersions) {
    struct Case {
        std::int64_t version;
        std::vector<int> steps;  // the steps expected to run
    };
    // user_version is a signed 32-bit number and the last case is its lowest value, written as a
    // subtraction because 2147483648 does not fit an int.
    for (const auto& c : {Case{1, {2}}, Case{2, {}}, Case{7, {}}, Case{-1, {}}, Case{-2147483647 - 1, {}}}) {
        SCOPED_TRACE(c.version);
        // Every case needs an empty slot and a fresh folder, or open_database would keep the
        // connection of the case before.
        reset_database_for_test();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The kv table is made by hand, so a file marked as version 1 looks as step 1 would have
        // left it.
        exec_on(db_path(), "CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL); PRAGMA user_version = " +
                               std::to_string(c.version) + ";");
        // A start of its own for each case: new_log() would also return the steps logged by
        // earlier cases.
        const std::size_t start = read_file(log_path()).size();
        open_database(db_path());
        ASSERT_TRUE(database_open());
        const std::string log = read_file(log_path()).substr(start);
        // Checks the steps that must not run as well. For version 1, step 1 must be missing from
        // the log and step 2 present.
        for (int n = 1; n <= migration_count(); ++n) {
            const bool expected = std::find(c.steps.begin(), c.steps.end(), n) != c.steps.end();
            EXPECT_EQ(log.find("CSDL: da chay buoc " + std::to_string(n)) != std::string::npos, expected) << log;
        }
        (void)with_db([&](sqlite3* db) {
            // Version 1 ends at 2, while 7 stays 7 and -1 stays -1.
            EXPECT_EQ(query_int(db, "PRAGMA user_version"), c.steps.empty() ? c.version : 2);
            EXPECT_EQ(has_table(db, "items"), !c.steps.empty());  // used unchanged otherwise
        });
    }
}

TEST_F(Database, AFileThatIsNotADatabaseLeavesTheSlotEmpty) {
    {
        // The inner scope closes the stream, so all 4096 bytes are in the file before it is opened
        // as a database.
        std::ofstream out(db_path(), std::ios::binary);
        out << std::string(4096, 'x');
    }
    open_database(db_path());
    EXPECT_FALSE(database_open());
    EXPECT_NE(new_log().find("[LOI] CSDL loi: "), std::string::npos) << new_log();
    bool called = false;
    // With an empty slot the function is not called at all; the caller gets the error in place of
    // the value.
    auto r = with_db([&](sqlite3*) {
        called = true;
        return 1;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "CSDL chua mo");
    EXPECT_FALSE(called);
    // Nothing was written into the foreign file.
    EXPECT_EQ(read_file(db_path()), std::string(4096, 'x'));
}

// SQLite would block on a FIFO and follow a link: each of its names must be a regular file or
// absent, else the run goes on without a database.
TEST_F(Database, AFifoFolderOrLinkUnderTheDatabaseNamesLeavesTheSlotEmpty) {
    struct Case {
        const char* name;
        const char* entry;
        std::function<void(const fs::path&)> make;
    };
    // The first three cases put something else in the place of app.db. The last leaves app.db
    // absent and blocks just the name of its write-ahead log, so the side names have to be checked
    // too.
    const Case cases[] = {
        {"fifo", "app.db", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", "app.db", [](const fs::path& p) { fs::create_directories(p); }},
        {"link", "app.db", [](const fs::path& p) { fs::create_symlink("/etc/passwd", p); }},
        {"fifo log", "app.db-wal", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Run by hand between cases, in this order, to get an empty folder and a new log offset;
        // the offset keeps the error of one case from satisfying the next.
        TearDown();
        SetUp();
        c.make(m_dir / c.entry);
        open_database(db_path());
        EXPECT_FALSE(database_open());
        // The message must name the entry at fault, which is app.db-wal and not app.db in the last
        // case.
        EXPECT_NE(new_log().find(std::string("[LOI] CSDL loi: ") + c.entry + ": "), std::string::npos) << new_log();
    }
}

TEST_F(Database, AFailedStepRollsBackToTheLastWholeStep) {
    // An index named items makes step 2 fail inside its transaction.
    exec_on(db_path(), "CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL); CREATE INDEX items ON kv(value);"
                       " PRAGMA user_version = 1;");
    open_database(db_path());
    EXPECT_FALSE(database_open());
    EXPECT_NE(new_log().find("CSDL loi: "), std::string::npos);
    // The slot is empty after the failure, so the file is inspected through a separate connection.
    // Version 1 shows that step 2 left no trace of its own number.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(query_int(db, "PRAGMA user_version"), 1);
    sqlite3_close(db);
}

TEST_F(Database, TheSlotKeepsItsFirstConnection) {
    open_database(db_path());
    // Without this check two refused with_db calls would leave both pointers null, and they would
    // compare equal.
    ASSERT_TRUE(database_open());
    sqlite3* first = nullptr;
    (void)with_db([&](sqlite3* db) { first = db; });
    // A second open is ignored even for another path; the connection in use is not swapped.
    open_database(m_dir / "other.db");
    sqlite3* now = nullptr;
    (void)with_db([&](sqlite3* db) { now = db; });
    EXPECT_EQ(first, now);
}

// The second insert differs from the first in letter case alone. It must run into the conflict on
// path and update that row, which leaves a count of 1.
TEST_F(Database, PathsDifferingInCaseAreOneRow) {
    open_database(db_path());
    auto count = with_db([](sqlite3* db) -> Result<std::int64_t> {
        for (const char* path : {"/home/u/Pictures/Shot.png", "/home/u/pictures/shot.PNG"}) {
            const std::string sql = std::string("INSERT INTO items (path, kind) VALUES ('") + path +
                                    "', 'image') ON CONFLICT(path) DO UPDATE SET kind = excluded.kind";
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
        }
        return query_int(db, "SELECT count(*) FROM items");
    });
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 1);
}

TEST_F(Database, APathStartingWithFileIsAPlainFileName) {
    const fs::path old_cwd = fs::current_path();
    // The name given below is relative, so the new file lands in the current folder.
    fs::current_path(m_dir);
    // Read as a URI this would open "x.db" read-only; as a plain name it creates this very file.
    open_database("file:x.db?mode=ro");
    // Put back before the checks, because the current folder belongs to the whole process and
    // later tests would inherit it.
    fs::current_path(old_cwd);
    EXPECT_TRUE(database_open());
    EXPECT_TRUE(fs::exists(m_dir / "file:x.db?mode=ro"));
    EXPECT_FALSE(fs::exists(m_dir / "x.db"));
}

// with_db wraps a plain value in a Result, passes a returned Result through without nesting it,
// and turns a function without a value into a Status. Migration steps count from 1, and a number
// past the last gives an empty statement.
TEST_F(Database, WithDbAnswerForms) {
    open_database(db_path());
    Result<int> plain = with_db([](sqlite3*) { return 7; });
    EXPECT_EQ(plain, 7);
    Result<std::string> passed = with_db([](sqlite3*) -> Result<std::string> { return fail("busy"); });
    EXPECT_EQ(passed.error(), "busy");
    Status nothing = with_db([](sqlite3*) {});
    EXPECT_TRUE(nothing);
    EXPECT_EQ(migration_statement(1), "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    EXPECT_TRUE(migration_statement(2).starts_with("CREATE TABLE IF NOT EXISTS items (\n    id INTEGER"));
    EXPECT_TRUE(migration_statement(3).empty());
}

// After the close app.db alone holds every row: a copy of that one file (as a backup takes
// it) has them all, and no log or index file is left beside it.
TEST_F(Database, ClosingFoldsTheLogIntoTheFileAndLaterUsersAreRefused) {
    open_database(db_path());
    ASSERT_TRUE(database_open());
    for (int i = 0; i < 14; ++i) {
        auto st = with_db([&](sqlite3* db) -> Status {
            const std::string sql = "INSERT INTO items (path, kind) VALUES ('/p/" + std::to_string(i) + ".png', 'image')";
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
            return {};
        });
        ASSERT_TRUE(st) << st.error();
    }
    // Proves that a log file existed while the connection was open; otherwise its absence after
    // the close would mean nothing.
    ASSERT_TRUE(fs::exists(m_dir / "app.db-wal"));
    close_database();
    EXPECT_FALSE(database_open());
    EXPECT_FALSE(fs::exists(m_dir / "app.db-wal"));
    EXPECT_FALSE(fs::exists(m_dir / "app.db-shm"));
    auto refused = with_db([](sqlite3*) { return 1; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kDbNotOpen);
    close_database();  // a second close does nothing

    // Only app.db is copied, so a row still sitting in the write-ahead log would be missing from
    // the count of 14.
    const fs::path copy = m_dir / "backup.db";
    fs::copy_file(db_path(), copy);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM items"), 14);
    sqlite3_close(db);
}

}  // namespace
}  // namespace zav
