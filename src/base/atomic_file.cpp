/*
 * Replaces a file's content by way of a temporary file and a rename. write_file_atomically gets a
 * descriptor from create_temp, pushes the bytes through write_all, then syncs if asked, closes and
 * renames, in that order. Once the temporary file is open, a failure up to and including the
 * rename goes through give_up, which deletes it; after the rename only the folder step can fail,
 * and that is reported with replaced set.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zav {
namespace {

std::unexpected<WriteFailure> failed(int err, const std::filesystem::path& file, bool replaced = false) {
    return std::unexpected(WriteFailure{err, file, replaced});
}

// One write may take fewer bytes than offered, so the loop drops what was taken and continues: 10
// bytes with 4 accepted leave 6 for the next call. On false, errno still tells the cause.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates the temporary file: the given name, exclusively, or a unique one beside target.
int create_temp(const std::filesystem::path& target, std::filesystem::path& temp) {
    if (temp.empty()) {
        // mkostemp overwrites the six X characters in place, so it needs a writable string; the
        // finished name goes back to the caller through temp.
        std::string name = target.string() + ".XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            temp = target;
            return -1;
        }
        temp = name;
        ::fchmod(fd, 0644);  // mkostemp makes it private; the file is as readable as any other
        return fd;
    }
    // unlink never follows a link, so whatever was planted at the name goes, not its target.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return -1;
    // O_EXCL makes the open fail if something takes the name again after the unlink.
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

}  // namespace

std::expected<void, WriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                        const std::filesystem::path& temp_name, std::string_view bytes,
                                                        Durability durability) {
    std::filesystem::path temp = temp_name;
    const int fd = create_temp(target, temp);
    if (fd < 0) return failed(errno, temp);
    // The error number arrives by value, so the unlink cannot change what is reported.
    auto give_up = [&](int err, const std::filesystem::path& file) {
        ::unlink(temp.c_str());
        return failed(err, file);
    };
    if (!write_all(fd, bytes) || (durability != Durability::None && ::fsync(fd) != 0)) {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        return give_up(err, temp);
    }
    if (::close(fd) != 0) return give_up(errno, temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) return give_up(errno, target);
    if (durability != Durability::FileAndFolder) return {};
    // A bare name such as "a.txt" has an empty parent path; its folder is the current directory.
    const std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failed(errno, folder, true);
    const int rc = ::fsync(dir);
    const int err = errno;
    ::close(dir);
    if (rc != 0) return failed(err, folder, true);
    return {};
}

}  // namespace zav
