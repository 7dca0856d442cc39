#pragma once
// The library listing behind `lib_list`: one pass that brings the `items` table in line with
// the capture folder (new files adopted, changed files refreshed, rows of vanished files
// deleted) and answers the kept and new rows, newest first.
//
// Threads: any thread but the main loop (it lists a folder and stats files). It may overlap
// saves, thumbnail workers and another listing: the database lock is taken for the read and
// for the write separately, and a path stored in between is never inserted twice.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "library/items.h"

namespace zav {

// The kind a file name belongs to by its extension (the text after the last dot, compared
// after ASCII lower-casing): "png", "jpg", "jpeg", "webp" are "image", "mp4" is "video";
// none for every other name.
std::optional<std::string_view> library_kind_of(std::string_view file_name);

// The key paths are matched by: the text lower-cased by the full Unicode mapping. Bytes that
// are not valid UTF-8 are kept as they are.
std::string path_key(std::string_view path);

// Reconciles the table with the capture folder (output_dir) and answers the listed items,
// sorted by mtime descending, then id descending. Fails with "CSDL chua mo" without a
// database and with SQLite's text when reading the rows or the write transaction fails (the
// transaction is then rolled back and no row is deleted).
Result<std::vector<LibraryItem>> list_library();

// The answer of `lib_list`: a JSON array of the items' compact JSON forms, in order.
std::string library_json(const std::vector<LibraryItem>& items);

}  // namespace zav
