#include "shell/database.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "base/error_text.h"
#include "base/log.h"
#include "base/regular_file.h"

namespace zav {
namespace {

constexpr std::array<std::string_view, 2> kMigrations{
    "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS items (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    path TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "    kind TEXT NOT NULL,\n"
    "    w INTEGER NOT NULL DEFAULT 0, h INTEGER NOT NULL DEFAULT 0, ms INTEGER NOT NULL DEFAULT 0,\n"
    "    size INTEGER NOT NULL DEFAULT 0, mtime INTEGER NOT NULL DEFAULT 0,\n"
    "    thumb INTEGER NOT NULL DEFAULT 0)",
};

sqlite3* g_db = nullptr;  // guarded by database_mutex()

std::string db_error(sqlite3* db, int rc) {
    if (db) return sqlite3_errmsg(db);
    return sqlite3_errstr(rc);
}

Status exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return fail(std::move(text));
}

Result<std::int64_t> user_version(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return fail(db_error(db, rc));
    rc = sqlite3_step(stmt);
    Result<std::int64_t> out = rc == SQLITE_ROW ? Result<std::int64_t>(sqlite3_column_int64(stmt, 0))
                                                : fail(db_error(db, rc));
    sqlite3_finalize(stmt);
    return out;
}

Status open_and_migrate(const std::filesystem::path& path, sqlite3** out) {
    // No SQLITE_OPEN_URI, and an absolute name: SQLite may be built to read any name beginning
    // with "file:" as a URI, which a data directory of that name must never become.
    std::error_code ec;
    std::filesystem::path name = std::filesystem::absolute(path, ec);
    if (ec || !name.is_absolute()) name = std::filesystem::path(".") / path;
    // SQLite opens its files blocking and follows links: a FIFO or a directory under one of its
    // names would stall or break the start, so each must be absent or a regular file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path file = name;
        file += suffix;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            return fail(file.filename().string() + ": " + errno_text(errno));
        }
        if (!S_ISREG(st.st_mode)) return fail(file.filename().string() + ": " + std::string(kNotRegularText));
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_NOFOLLOW
    flags |= SQLITE_OPEN_NOFOLLOW;
#endif
#ifdef SQLITE_OPEN_EXRESCODE
    if (sqlite3_libversion_number() >= 3037000) flags |= SQLITE_OPEN_EXRESCODE;
#endif
    const int rc = sqlite3_open_v2(name.c_str(), out, flags, nullptr);
    if (rc != SQLITE_OK) return fail(db_error(*out, rc));
    sqlite3* db = *out;
    if (int b = sqlite3_busy_timeout(db, 5000); b != SQLITE_OK) return fail(db_error(db, b));
    if (auto st = exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;"); !st)
        return st;
    auto version = user_version(db);
    if (!version) return fail(version.error());
    // A negative version counts as newer than every step: compare as signed 64-bit, and only
    // run steps when the version is below their number.
    for (int n = 1; n <= static_cast<int>(kMigrations.size()); ++n) {
        if (*version >= n || *version < 0) continue;
        auto st = exec(db, fmt::format("BEGIN; {}; PRAGMA user_version = {}; COMMIT;", kMigrations[n - 1], n));
        if (!st) return st;
        log_info(fmt::format("CSDL: da chay buoc {}", n));
    }
    return {};
}

}  // namespace

namespace detail {
std::mutex& database_mutex() {
    static std::mutex m;
    return m;
}
sqlite3* database_handle() { return g_db; }
}  // namespace detail

std::string_view migration_statement(int step) {
    if (step < 1 || step > migration_count()) return {};
    return kMigrations[static_cast<std::size_t>(step - 1)];
}
int migration_count() { return static_cast<int>(kMigrations.size()); }

void open_database(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    if (auto st = open_and_migrate(path, &db); !st) {
        // Closing rolls back a step left inside its transaction.
        sqlite3_close_v2(db);
        log_error("CSDL loi: " + st.error());
        return;
    }
    std::lock_guard lock(detail::database_mutex());
    if (g_db) {
        sqlite3_close_v2(db);
        return;
    }
    g_db = db;
}

bool database_open() {
    std::lock_guard lock(detail::database_mutex());
    return g_db != nullptr;
}

void close_database() {
    std::lock_guard lock(detail::database_mutex());
    if (!g_db) return;
    // A statement someone forgot to finalise would keep the connection (and its log) alive.
    while (sqlite3_stmt* stmt = sqlite3_next_stmt(g_db, nullptr)) sqlite3_finalize(stmt);
    if (const int rc = sqlite3_close(g_db); rc != SQLITE_OK) log_error("CSDL dong loi: " + db_error(g_db, rc));
    g_db = nullptr;
}

void reset_database_for_test() {
    std::lock_guard lock(detail::database_mutex());
    sqlite3_close_v2(g_db);
    g_db = nullptr;
}

}  // namespace zav
