#pragma once
// The library item and the `items` table: the record in memory and as JSON, every statement
// text that touches the table, and the operations that store, read and delete one row.
//
// Threads: any thread. Database work runs under the database lock (shell/database.h) one call
// at a time; file work (file_stat, thumbnail removal) happens outside it.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/framework.h"

namespace zav {

struct LibraryItem {
    std::int64_t id = 0;
    std::string path = {};  // as stored in the row
    std::string name = {};  // last component of path; derived, not a column
    std::string kind = {};  // "image" or "video"
    std::int64_t w = 0, h = 0;
    std::int64_t ms = 0;
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // ms since 1970-01-01 UTC, 0 when unknown or earlier

    bool operator==(const LibraryItem&) const = default;
};

// The statements on `items`; no other text touches the table. Parameters are positional.
#define ZAV_ITEM_COLS "id, path, kind, w, h, ms, size, mtime"
inline constexpr std::string_view kItemColumns = ZAV_ITEM_COLS;
inline constexpr std::string_view kSqlUpsertItem =
    "INSERT INTO items(path, kind, w, h, ms, size, mtime) VALUES(?1,?2,?3,?4,?5,?6,?7)\n"
    "             ON CONFLICT(path) DO UPDATE SET kind=?2, w=?3, h=?4, ms=?5, size=?6, mtime=?7, thumb=0";
inline constexpr std::string_view kSqlItemByPath = "SELECT " ZAV_ITEM_COLS " FROM items WHERE path = ?1";
inline constexpr std::string_view kSqlItemById = "SELECT " ZAV_ITEM_COLS " FROM items WHERE id = ?1";
inline constexpr std::string_view kSqlAllItems = "SELECT " ZAV_ITEM_COLS " FROM items";
inline constexpr std::string_view kSqlDeleteItem = "DELETE FROM items WHERE id = ?1";
inline constexpr std::string_view kSqlInsertFoundItem =
    "INSERT OR IGNORE INTO items(path, kind, size, mtime) VALUES(?1,?2,?3,?4)";
inline constexpr std::string_view kSqlChangedItem = "UPDATE items SET size=?2, mtime=?3, w=0, h=0, thumb=0 WHERE id=?1";
inline constexpr std::string_view kSqlThumbCurrent = "SELECT thumb = mtime FROM items WHERE id = ?1";
inline constexpr std::string_view kSqlThumbMade = "UPDATE items SET thumb=mtime, w=?2, h=?3, ms=?4 WHERE id=?1";
#undef ZAV_ITEM_COLS

// The connection's statement cache: the statement for that text, prepared once per connection
// and reset (bindings cleared) before it is handed out. Call only inside with_db, with the db
// it passes. Fails with SQLite's error text.
Result<sqlite3_stmt*> cached_statement(sqlite3* db, std::string_view sql);

// Maps the current row of a statement over kItemColumns; a NULL or wrongly typed column fails
// with SQLite's error text for it. Derives name.
Result<LibraryItem> row_to_item(sqlite3_stmt* stmt);

struct FileStat {
    std::int64_t size = 0;
    std::int64_t mtime = 0;
};
// Length and last-write time (ms since 1970, truncated; 0 before 1970); (0, 0) when the file
// cannot be read or the entry is not a regular file (a link is not followed). Never fails.
FileStat file_stat(const std::filesystem::path& path);
// The last-write time of a stat in ms since 1970, truncated; 0 before 1970.
std::int64_t stat_mtime_ms(const struct ::stat& st);

// Appends the compact JSON form: exactly id, path, name, kind, w, h, ms, size, mtime in that
// order. Text that is not valid UTF-8 is written with replacement characters.
void item_to_json(const LibraryItem& item, std::string& out);
// The same nine members as a value, for answers that nest the item.
Json item_info_json(const LibraryItem& item);

// The thumbnail file of an id, <data dir>/thumbs/<id>.jpg; creates the "thumbs" folder with
// its parents on every call (a failure is ignored).
std::filesystem::path thumb_path(std::int64_t id);

// Stores the file at path (insert, or update of the row with the same path, which keeps its id
// and stored path and resets thumb), and answers the row as read back. "CSDL chua mo" without
// a database; SQLite's text when a statement fails.
Result<LibraryItem> db_upsert_item(const std::filesystem::path& path, std::string_view kind, int w, int h,
                                   std::int64_t ms);
// The row of that id; SQLite's text (or "CSDL chua mo") when there is none or it fails.
Result<LibraryItem> db_get_item(std::int64_t id);
// Deletes the row and then the thumbnail file; the file goes even without a database. Every
// failure is swallowed.
void db_delete_item(std::int64_t id);

// "lib-add" with the item's JSON form, and "lib-del" with the id, to every page.
Status emit_lib_add(platform::Framework& fw, const LibraryItem& item);
Status emit_lib_del(platform::Framework& fw, std::int64_t id);

}  // namespace zav
