#pragma once
// Replacing a file's content so that its name never shows a partial file: the bytes go to a
// temporary file beside it, which is renamed over the target. What survives a crash is the
// caller's choice (Durability). Any thread; two writers must not share one temporary name
// (a unique one is made when none is given).
#include <filesystem>
#include <string_view>
#include <expected>

namespace zav {

enum class Durability {
    None,           // a cache made again when lost: nothing is synced
    File,           // the bytes are on disk before the rename (the rename itself may be lost)
    FileAndFolder,  // and so is the rename: the folder is synced after it
};

// Why a write failed: the system's error number, the file it concerned (the temporary file,
// the target for a failed rename, the folder for its sync), and whether the target already
// holds the new bytes (true only when the folder sync failed after the rename).
struct WriteFailure {
    int err = 0;
    std::filesystem::path file;
    bool replaced = false;
};

// Writes bytes to temp, then renames it over target. A stale file at temp is removed first and
// the new one created exclusively, so a link planted there is never written through; an empty
// temp means a fresh unique name beside target. On a failure before the rename the temporary
// file made here is removed and target is left as it was.
std::expected<void, WriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                        const std::filesystem::path& temp, std::string_view bytes,
                                                        Durability durability);

}  // namespace zav
