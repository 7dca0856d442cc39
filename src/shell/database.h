#pragma once
// The library database: one SQLite connection to app.db, opened and migrated once at set-up and
// published in a process-wide slot behind one lock (the database lock). The connection is
// opened without SQLite's own mutex, so that lock is the only thing serialising its use.
//
// Threads: every function may be called from any thread. with_db holds the database lock for
// the whole call of its function: keep it to one statement or one transaction, never wait for
// anything else inside it, and never call with_db again from inside (the lock is not
// recursive).
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"

namespace zav {

// The error every user of the database answers while the slot is empty.
inline constexpr std::string_view kDbNotOpen = "CSDL chua mo";

// Opens (creating it when missing) the file at path, sets the busy timeout (5000 ms) and the
// pragmas, runs the migration steps above the stored user_version ("CSDL: da chay buoc <n>"
// after each) and publishes the connection. Any failure closes the connection, logs
// "CSDL loi: <error>" and leaves the slot empty. A slot already filled keeps its connection.
// The path is always a plain file name, never read as a URI.
void open_database(const std::filesystem::path& path);

// True once a connection is published.
bool database_open();

// The migration steps, exposed for tests: the statement of step n (1-based), and their count.
std::string_view migration_statement(int step);
int migration_count();

namespace detail {
std::mutex& database_mutex();
sqlite3* database_handle();  // caller holds database_mutex()

template <class T>
struct WithDbResult {
    using type = Result<T>;
};
template <class T>
struct WithDbResult<Result<T>> {
    using type = Result<T>;
};
}  // namespace detail

// Runs f(sqlite3*) under the database lock. f may answer a Result<T> (passed on), void
// (answered as success) or any other T (wrapped). Answers fail("CSDL chua mo") without calling
// f when no database is open.
template <class F>
auto with_db(F&& f) -> typename detail::WithDbResult<std::invoke_result_t<F, sqlite3*>>::type {
    using R = std::invoke_result_t<F, sqlite3*>;
    std::lock_guard lock(detail::database_mutex());
    sqlite3* db = detail::database_handle();
    if (!db) return fail(std::string(kDbNotOpen));
    if constexpr (std::is_void_v<R>) {
        f(db);
        return {};
    } else {
        return f(db);
    }
}

// Closes the connection and empties the slot; later users answer "CSDL chua mo". Waits for a
// user holding the lock. Closing the last connection checkpoints the write-ahead log into
// app.db and removes app.db-wal and app.db-shm, so app.db alone holds every row. Run at exit,
// after the last writer.
void close_database();

// Test only: closes and empties the slot so a test can open another database.
void reset_database_for_test();

}  // namespace zav
