/*
 * Opens, checks and reads plain files through POSIX descriptors owned by a move-only handle. The
 * path is resolved once, at open; the type check and the reads then use the descriptor, so
 * replacing the path in between cannot change which file is read. The read functions take a bare
 * descriptor and leave closing it to its owner. Both use positioned reads, so they neither depend
 * on the descriptor's file offset nor move it.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/error_text.h"

namespace zav {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

int FileHandle::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

Result<RegularFile> open_regular_file(const std::filesystem::path& path, Links links) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    RegularFile file;
    file.handle = FileHandle(::open(path.c_str(), flags));
    if (!file.handle) return fail(errno_text(errno));
    // From here on a failing return also closes the descriptor, through the destructor of
    // file.handle.
    if (::fstat(file.handle.get(), &file.st) != 0) return fail(errno_text(errno));
    if (!S_ISREG(file.st.st_mode)) return fail(std::string(kNotRegularText));
    // Reads of a regular file never block on O_NONBLOCK, but clear it all the same so that the
    // descriptor behaves as an ordinary one for whoever reads it.
    const int fl = ::fcntl(file.handle.get(), F_GETFL);
    if (fl >= 0) ::fcntl(file.handle.get(), F_SETFL, fl & ~O_NONBLOCK);
    return file;
}

Result<std::string> read_open_file(int fd, std::size_t max_bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno_text(errno));
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(std::string(kTooLargeText));
    // Room for one byte more than the file had, so that a file that grew is seen to grow.
    std::string out;
    std::size_t done = 0;
    try {
        out.resize(static_cast<std::size_t>(st.st_size) + 1);
        while (true) {
            if (done == out.size()) {
                if (done > max_bytes) return fail(std::string(kTooLargeText));
                // Doubles the buffer but stops at max_bytes + 1, the one extra byte that reveals
                // an oversized file: with a limit of 100 and a file first seen at 10 bytes, the
                // sizes run 11, 22, 44, 88, 101.
                out.resize(std::min(out.size() * 2, max_bytes + 1));
            }
            const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno_text(errno));
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        return fail("khong du bo nho");
    }
    if (done > max_bytes) return fail(std::string(kTooLargeText));
    out.resize(done);
    return out;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, Links links) {
    auto file = open_regular_file(path, links);
    if (!file) return fail(file.error());
    return read_open_file(file->handle.get(), max_bytes);
}

Status append_at(int fd, std::uint64_t offset, std::size_t n, std::string& out) {
    const std::size_t start = out.size();
    try {
        out.resize(start + n);
    } catch (const std::bad_alloc&) {
        return fail("khong du bo nho");
    }
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out.data() + start + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            out.resize(start + done);
            return fail(errno_text(err));
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // Cuts off the zero bytes that the first resize added and no read filled: with 5 bytes in out,
    // n = 10 and 4 bytes read, 9 remain.
    out.resize(start + done);
    return {};
}

bool is_regular_file_entry(const std::filesystem::path& path, struct stat* st) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
    if (st) *st = s;
    return true;
}

}  // namespace zav
