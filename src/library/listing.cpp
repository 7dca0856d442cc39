#include "library/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "library/capture_files.h"
#include "shell/database.h"

namespace zav {
namespace {

// ---- path keys ------------------------------------------------------------------------------

// The C.UTF-8 locale carries the Unicode case tables whatever locale the process runs in.
locale_t unicode_locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

// Decodes one UTF-8 sequence at s[i]; answers the code point and its length, or length 0 for
// a byte that does not start a valid sequence.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || b0 > 0xF4 || i + len > s.size()) return {0, 0};
    char32_t cp = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, len};
}

void encode_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_letter(char32_t cp) {
    const locale_t loc = unicode_locale();
    return loc ? iswalpha_l(static_cast<wint_t>(cp), loc) != 0 : (cp < 0x80 && std::isalpha(static_cast<int>(cp)));
}

char32_t lower_one(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    const locale_t loc = unicode_locale();
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}

// ---- the folder scan ------------------------------------------------------------------------

struct Found {
    std::int64_t size = 0;
    std::int64_t mtime = 0;
};

struct FoundFile {
    std::string path;
    std::string_view kind;
    std::string key;
};

// Lists the regular, non-empty files of dir whose extension names a kind. Folders, symbolic
// links, other special files and empty files (names reserved by a save in progress) are
// skipped. A folder that cannot be listed gives nothing.
void scan_folder(const std::filesystem::path& dir, std::unordered_map<std::string, Found>& found,
                 std::vector<FoundFile>& files) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        auto kind = library_kind_of(name);
        if (!kind) continue;
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_size <= 0) continue;
        FoundFile f;
        f.path = (dir / std::string(name)).string();
        f.kind = *kind;
        f.key = path_key(f.path);
        // Of two names with one key (SHOT.PNG beside shot.png) the first listed is the one used.
        found.emplace(f.key, Found{static_cast<std::int64_t>(st.st_size), stat_mtime_ms(st)});
        files.push_back(std::move(f));
    }
    ::closedir(d);
}

bool folder_exists(const std::string& path) {
    struct stat st {};
    return ::stat(std::filesystem::path(path).parent_path().c_str(), &st) == 0;
}

Status exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
    return {};
}

Status step_done(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    Status out = rc == SQLITE_DONE ? Status{} : Status(fail(sqlite3_errmsg(db)));
    sqlite3_reset(stmt);
    return out;
}

Result<std::vector<LibraryItem>> read_all_rows() {
    return with_db([](sqlite3* db) -> Result<std::vector<LibraryItem>> {
        auto stmt = cached_statement(db, kSqlAllItems);
        if (!stmt) return fail(stmt.error());
        std::vector<LibraryItem> rows;
        for (;;) {
            const int rc = sqlite3_step(*stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                std::string text = sqlite3_errmsg(db);
                sqlite3_reset(*stmt);
                return fail(std::move(text));
            }
            auto item = row_to_item(*stmt);
            if (!item) {
                sqlite3_reset(*stmt);
                return fail(item.error());
            }
            rows.push_back(std::move(*item));
        }
        sqlite3_reset(*stmt);
        return rows;
    });
}

// Statement 7 for each changed row, then statement 6 and the read-back for each new file, in
// one transaction; the new rows are appended to result.
Status write_changes(sqlite3* db, const std::vector<const LibraryItem*>& changed,
                     const std::vector<const FoundFile*>& fresh, const std::unordered_map<std::string, Found>& found,
                     std::vector<LibraryItem>& result) {
    for (const LibraryItem* item : changed) {
        auto stmt = cached_statement(db, kSqlChangedItem);
        if (!stmt) return fail(stmt.error());
        sqlite3_bind_int64(*stmt, 1, item->id);
        sqlite3_bind_int64(*stmt, 2, item->size);
        sqlite3_bind_int64(*stmt, 3, item->mtime);
        if (auto done = step_done(db, *stmt); !done) return done;
    }
    for (const FoundFile* file : fresh) {
        const Found& f = found.at(file->key);
        auto insert = cached_statement(db, kSqlInsertFoundItem);
        if (!insert) return fail(insert.error());
        sqlite3_bind_text(*insert, 1, file->path.data(), static_cast<int>(file->path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(*insert, 2, file->kind.data(), static_cast<int>(file->kind.size()), SQLITE_STATIC);
        sqlite3_bind_int64(*insert, 3, f.size);
        sqlite3_bind_int64(*insert, 4, f.mtime);
        if (auto done = step_done(db, *insert); !done) return done;
        auto select = cached_statement(db, kSqlItemByPath);
        if (!select) return fail(select.error());
        sqlite3_bind_text(*select, 1, file->path.data(), static_cast<int>(file->path.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(*select);
        if (rc != SQLITE_ROW) {
            std::string text = rc == SQLITE_DONE ? std::string("khong co dong") : std::string(sqlite3_errmsg(db));
            sqlite3_reset(*select);
            return fail(std::move(text));
        }
        auto item = row_to_item(*select);
        sqlite3_reset(*select);
        if (!item) return fail(item.error());
        result.push_back(std::move(*item));
    }
    return {};
}

}  // namespace

std::optional<std::string_view> library_kind_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(file_name.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp") return std::string_view("image");
    if (ext == "mp4") return std::string_view("video");
    return std::nullopt;
}

std::string path_key(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    bool after_letter = false;
    for (std::size_t i = 0; i < path.size();) {
        auto [cp, len] = decode_utf8(path, i);
        if (len == 0) {
            out += path[i++];
            after_letter = false;
            continue;
        }
        i += len;
        if (cp == 0x0130) {
            // Capital I with dot above lowers to two code points: i and a combining dot above.
            encode_utf8(U'i', out);
            encode_utf8(0x0307, out);
        } else if (cp == 0x03A3) {
            // Capital sigma ends a word as the final form.
            bool next_letter = false;
            if (i < path.size()) {
                auto [next, next_len] = decode_utf8(path, i);
                next_letter = next_len != 0 && is_letter(next);
            }
            encode_utf8(after_letter && !next_letter ? 0x03C2 : 0x03C3, out);
        } else {
            encode_utf8(lower_one(cp), out);
        }
        after_letter = is_letter(cp);
    }
    return out;
}

Result<std::vector<LibraryItem>> list_library() {
    // 1. One scan of the capture folder.
    std::unordered_map<std::string, Found> found;
    std::vector<FoundFile> files;
    scan_folder(output_dir(), found, files);

    // 2. One read of the table.
    auto rows = read_all_rows();
    if (!rows) return fail(rows.error());

    // 3. Reconcile without the lock.
    std::unordered_set<std::string> seen;
    std::vector<LibraryItem> result;
    std::vector<std::size_t> changed_rows;
    std::vector<std::int64_t> gone;
    result.reserve(rows->size() + files.size());
    for (LibraryItem& r : *rows) {
        std::string key = path_key(r.path);
        Found now;
        if (auto it = found.find(key); it != found.end()) {
            now = it->second;
        } else {
            const FileStat st = file_stat(r.path);
            now = {st.size, st.mtime};
        }
        if (now.size != 0) {
            if (now.size != r.size || now.mtime != r.mtime) {
                r.size = now.size;
                r.mtime = now.mtime;
                r.w = 0;
                r.h = 0;
                changed_rows.push_back(result.size());
            }
            seen.insert(std::move(key));
            result.push_back(std::move(r));
        } else if (folder_exists(r.path)) {
            gone.push_back(r.id);
        }
        // Otherwise the folder itself is missing (a drive not connected): the row stays but is
        // not answered.
    }

    // 4. Every update and insert in one transaction.
    std::vector<const LibraryItem*> changed;
    changed.reserve(changed_rows.size());
    for (std::size_t i : changed_rows) changed.push_back(&result[i]);
    std::vector<const FoundFile*> fresh;
    for (const FoundFile& f : files)
        // insert() also keeps a second file of the same key (SHOT.PNG beside shot.png) from
        // being adopted twice.
        if (seen.insert(f.key).second) fresh.push_back(&f);
    std::vector<LibraryItem> added;
    auto written = with_db([&](sqlite3* db) -> Status {
        if (auto begun = exec(db, "BEGIN DEFERRED"); !begun) return begun;
        auto done = write_changes(db, changed, fresh, found, added);
        if (done) done = exec(db, "COMMIT");
        if (!done) {
            (void)exec(db, "ROLLBACK");
            return done;
        }
        return {};
    });
    if (!written) return fail(written.error());
    for (auto& item : added) result.push_back(std::move(item));

    // 5. Rows of vanished files go, with their thumbnails; the pages learn it from the answer.
    for (std::int64_t id : gone) db_delete_item(id);

    // 6. Newest first.
    std::sort(result.begin(), result.end(), [](const LibraryItem& a, const LibraryItem& b) {
        return a.mtime != b.mtime ? a.mtime > b.mtime : a.id > b.id;
    });
    return result;
}

std::string library_json(const std::vector<LibraryItem>& items) {
    std::string out = "[";
    out.reserve(items.size() * 160 + 2);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        item_to_json(items[i], out);
    }
    out += ']';
    return out;
}

}  // namespace zav
