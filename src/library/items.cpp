/*
 * Stores, reads and deletes single rows of the items table, and turns a row into a record or JSON.
 * Database calls enter with_db, take a prepared statement from one shared cache, bind, step and
 * reset it, and copy the columns into a LibraryItem. File facts are gathered before the lock is
 * taken and thumbnails are removed after it is released. The statement cache is the only state
 * kept here, and code elsewhere that calls cached_statement shares it.
 */
#include "library/items.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "base/log.h"
#include "base/regular_file.h"
#include "shell/database.h"

namespace zav {
namespace {

// Guarded by the database lock: only code running inside with_db touches it.
struct StatementCache {
    // The connection that owns the statements below; null until the first request.
    sqlite3* db = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> statements;
};
StatementCache g_cache;

// Returns a copy, because SQLite may overwrite its message buffer on the next call, including the
// reset that usually follows.
std::string db_error(sqlite3* db) { return sqlite3_errmsg(db); }

// With the replace handler, invalid UTF-8 becomes U+FFFD; the default strict handler would throw.
std::string json_string(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Used for error text only, indexed like kItemColumns: a NULL in column 3 reads "cot w: datatype
// mismatch". A column added to one must be added to the other.
constexpr const char* kColumnNames[] = {"id", "path", "kind", "w", "h", "ms", "size", "mtime"};

Result<std::int64_t> int_column(sqlite3_stmt* stmt, int i) {
    // The type is checked before the value is fetched, since SQLite would otherwise convert
    // silently, turning NULL into 0.
    if (sqlite3_column_type(stmt, i) != SQLITE_INTEGER)
        return fail(std::string("cot ") + kColumnNames[i] + ": datatype mismatch");
    return sqlite3_column_int64(stmt, i);
}

Result<std::string> text_column(sqlite3_stmt* stmt, int i) {
    if (sqlite3_column_type(stmt, i) != SQLITE_TEXT)
        return fail(std::string("cot ") + kColumnNames[i] + ": datatype mismatch");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    // The byte count keeps any embedded NUL that a plain C string would cut at.
    return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
}

// Runs a statement that yields one item row.
Result<LibraryItem> step_one_item(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        // The row is copied out before the reset, which invalidates the column pointers.
        auto item = row_to_item(stmt);
        sqlite3_reset(stmt);
        return item;
    }
    std::string text = rc == SQLITE_DONE ? std::string("khong co dong") : db_error(db);
    sqlite3_reset(stmt);
    return fail(std::move(text));
}

}  // namespace

// The cache keeps ownership, so callers reset the statement but never finalise it. The same text
// yields the same statement, so a caller must be done stepping it before anyone asks for that text
// again.
Result<sqlite3_stmt*> cached_statement(sqlite3* db, std::string_view sql) {
    if (g_cache.db != db) {
        // A new connection: statements of the old one are finalised so that it can go away.
        for (auto& [text, stmt] : g_cache.statements) sqlite3_finalize(stmt);
        g_cache.statements.clear();
        g_cache.db = db;
    }
    for (auto& [text, stmt] : g_cache.statements) {
        if (text == sql) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return stmt;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    // The explicit length means the view needs no terminating NUL. The persistent flag tells
    // SQLite that the statement will be kept for long.
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
        // A failed prepare leaves stmt null, which finalize accepts; nothing enters the cache.
        sqlite3_finalize(stmt);
        return fail(db_error(db));
    }
    g_cache.statements.emplace_back(std::string(sql), stmt);
    return stmt;
}

Result<LibraryItem> row_to_item(sqlite3_stmt* stmt) {
    LibraryItem item;
    auto id = int_column(stmt, 0);
    if (!id) return fail(id.error());
    auto path = text_column(stmt, 1);
    if (!path) return fail(path.error());
    auto kind = text_column(stmt, 2);
    if (!kind) return fail(kind.error());
    // The order must match columns 3 to 7: i = 0 fills w from column 3, i = 4 fills mtime from
    // column 7.
    std::int64_t* numbers[] = {&item.w, &item.h, &item.ms, &item.size, &item.mtime};
    for (int i = 0; i < 5; ++i) {
        auto v = int_column(stmt, 3 + i);
        if (!v) return fail(v.error());
        *numbers[i] = *v;
    }
    item.id = *id;
    item.path = std::move(*path);
    item.kind = std::move(*kind);
    item.name = std::filesystem::path(item.path).filename().string();
    return item;
}

FileStat file_stat(const std::filesystem::path& path) {
    // The entry itself: a link, a folder or a FIFO swapped in under a library name is no file
    // of the library, however readable what it points to.
    struct stat st {};
    if (!is_regular_file_entry(path, &st)) return {};
    FileStat out;
    out.size = static_cast<std::int64_t>(st.st_size);
    out.mtime = stat_mtime_ms(st);
    return out;
}

std::int64_t stat_mtime_ms(const struct ::stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    // Widened before multiplying. 1700000000 s and 123456789 ns give 1700000000123.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

void item_to_json(const LibraryItem& item, std::string& out) {
    out += "{\"id\":";
    out += std::to_string(item.id);
    out += ",\"path\":";
    out += json_string(item.path);
    out += ",\"name\":";
    out += json_string(item.name);
    out += ",\"kind\":";
    out += json_string(item.kind);
    // Each key brings its own leading comma, so the order here is the order in the output.
    const std::pair<const char*, std::int64_t> numbers[] = {
        {",\"w\":", item.w}, {",\"h\":", item.h}, {",\"ms\":", item.ms}, {",\"size\":", item.size}, {",\"mtime\":", item.mtime}};
    for (const auto& [key, value] : numbers) {
        out += key;
        out += std::to_string(value);
    }
    out += '}';
}

Json item_info_json(const LibraryItem& item) {
    auto text = [](const std::string& s) {
        // Parse back through the replacing writer so that invalid UTF-8 never makes a later
        // dump throw.
        return Json::parse(Json(s).dump(-1, ' ', false, Json::error_handler_t::replace));
    };
    Json j = Json::object();
    j["id"] = item.id;
    j["path"] = text(item.path);
    j["name"] = text(item.name);
    j["kind"] = text(item.kind);
    j["w"] = item.w;
    j["h"] = item.h;
    j["ms"] = item.ms;
    j["size"] = item.size;
    j["mtime"] = item.mtime;
    return j;
}

std::filesystem::path thumb_path(std::int64_t id) {
    const std::filesystem::path folder = data_dir_join("thumbs");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder / (std::to_string(id) + ".jpg");
}

Result<LibraryItem> db_upsert_item(const std::filesystem::path& path, std::string_view kind, int w, int h,
                                   std::int64_t ms) {
    // Read before anything else, so that a file that vanished is stored with 0 and 0.
    const FileStat st = file_stat(path);
    // Linux paths are bytes: they are stored as they are, so the row keeps naming the file.
    const std::string text = path.string();
    return with_db([&](sqlite3* db) -> Result<LibraryItem> {
        auto upsert = cached_statement(db, kSqlUpsertItem);
        if (!upsert) return fail(upsert.error());
        sqlite3_stmt* s = *upsert;
        sqlite3_bind_text(s, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, kind.data(), static_cast<int>(kind.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, w);
        sqlite3_bind_int64(s, 4, h);
        sqlite3_bind_int64(s, 5, ms);
        sqlite3_bind_int64(s, 6, st.size);
        sqlite3_bind_int64(s, 7, st.mtime);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) {
            std::string error = db_error(db);
            sqlite3_reset(s);
            return fail(std::move(error));
        }
        // Ends the upsert before the row is read back.
        sqlite3_reset(s);
        // Looking up by path finds the id after an insert and after an update alike; SQLite's last
        // insert rowid is not set by the update branch.
        auto select = cached_statement(db, kSqlItemByPath);
        if (!select) return fail(select.error());
        sqlite3_bind_text(*select, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return step_one_item(db, *select);
    });
}

Result<LibraryItem> db_get_item(std::int64_t id) {
    return with_db([&](sqlite3* db) -> Result<LibraryItem> {
        auto select = cached_statement(db, kSqlItemById);
        if (!select) return fail(select.error());
        sqlite3_bind_int64(*select, 1, id);
        // An unknown id makes the step return SQLITE_DONE, which becomes the error "khong co
        // dong".
        return step_one_item(db, *select);
    });
}

void db_delete_item(std::int64_t id) {
    (void)with_db([&](sqlite3* db) {
        auto del = cached_statement(db, kSqlDeleteItem);
        // Leaves only the lambda; the thumbnail is still removed below.
        if (!del) return;
        sqlite3_bind_int64(*del, 1, id);
        sqlite3_step(*del);
        sqlite3_reset(*del);
    });
    std::error_code ec;
    std::filesystem::remove(thumb_path(id), ec);
}

// Reports success whatever becomes of the event, so callers may drop the status.
Status emit_lib_add(platform::Framework& fw, const LibraryItem& item) {
    fw.emit("lib-add", item_info_json(item));
    return {};
}

Status emit_lib_del(platform::Framework& fw, std::int64_t id) {
    fw.emit("lib-del", Json(id));
    return {};
}

}  // namespace zav
