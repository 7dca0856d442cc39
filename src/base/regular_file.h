#pragma once
// Opening files that must be plain files: files of the data folder and of the library can be
// swapped by anyone for a FIFO, a device, a directory or a link. Every open here is
// non-blocking (a FIFO without a writer cannot stall the caller), checks the opened file with
// fstat, and refuses anything but a regular file; the last path component is not followed
// when it is a link unless the caller asks for it. Any thread.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace zav {

// An open descriptor, closed when it goes out of scope.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
    int get() const { return m_fd; }
    int release();
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

enum class Links { Refuse, Follow };

// A regular file opened for reading, with what fstat said of it.
struct RegularFile {
    FileHandle handle;
    struct stat st {};
};

// The text of a path that names something other than a regular file; callers that treat such a
// file as missing compare with it.
inline constexpr std::string_view kNotRegularText = "khong phai tep thuong";

// Opens path read-only without blocking and checks that it is a regular file. Errors: the
// system's text ("... (0x...)") when the open or fstat fails, ELOOP's text for a refused link,
// kNotRegularText for a FIFO, device, socket or directory.
Result<RegularFile> open_regular_file(const std::filesystem::path& path, Links links);

// Reads all of an open regular file from its start, at most max_bytes: a longer file (also one
// that grows while it is read) fails with kTooLargeText. Errors otherwise: the system's text.
inline constexpr std::string_view kTooLargeText = "tep qua lon";
Result<std::string> read_open_file(int fd, std::size_t max_bytes);

// open_regular_file and read_open_file in one.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, Links links);

// Appends to out up to n bytes read at offset (fewer only at the end of the file). Errors: the
// system's text; out then holds what was read.
Status append_at(int fd, std::uint64_t offset, std::size_t n, std::string& out);

// True when path itself (not what a link points to) is a regular file; fills st when given.
bool is_regular_file_entry(const std::filesystem::path& path, struct stat* st = nullptr);

}  // namespace zav
