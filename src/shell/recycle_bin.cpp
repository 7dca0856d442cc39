/*
 * Moves a file either through the desktop's trash or, in test mode, by a plain rename into a
 * folder of the data directory. Outside test mode a worker thread does the move and then checks
 * that the path is gone, while the caller waits on the join and logs a failure.
 */
#include "shell/recycle_bin.h"

#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "base/error_text.h"
#include "base/log.h"
#include "base/test_mode.h"
#include "platform/desktop_shell.h"

namespace zav {
namespace {

// Whether anything (also a dangling link) still answers to the path.
bool still_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

Status recycle_with_shell(const std::filesystem::path& path) {
    if (auto moved = platform::trash_path(path); !moved) return moved;
    if (still_exists(path)) return fail(recycle_still_there_text());
    return {};
}

}  // namespace

std::string recycle_still_there_text() { return error_text("Operation aborted", 0x80004004u); }

Status move_to_test_trash(const std::filesystem::path& path) {
    const auto folder = data_dir_join("test-trash");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Overwrites ec, so a folder that could not be created shows up as the error of this rename.
    std::filesystem::rename(path, folder / path.filename(), ec);
    if (ec) return fail(errno_text(ec.value()));
    return {};
}

Status move_to_recycle_bin(const std::filesystem::path& path) {
    if (test_mode()) return move_to_test_trash(path);
    Status result = fail(error_text("Unspecified error", 0x80004005u));
    // A thread of its own, as every move gets: the caller only waits for it.
    std::thread worker([&] {
        try {
            result = recycle_with_shell(path);
        } catch (...) {
            // An exception leaving the thread function would end the process, so it becomes a
            // failed result.
            result = fail(error_text("Unspecified error", 0x80004005u));
        }
    });
    worker.join();
    if (!result) log_error("dua vao Thung rac loi " + path.string() + ": " + result.error());
    return result;
}

}  // namespace zav
