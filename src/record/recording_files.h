#pragma once
// Folder and file names of recordings being written: "rec" under the data directory holds the
// fragmented "<%Y%m%d-%H%M%S>.part.mp4" of a running recording, its encoder probe file
// "<...>.part.probe.mp4" and, while it is saved, the finished "<...>.done.part.mp4". Every file
// the program makes there is under an exclusive lock from the moment it has a name, so the
// start-up scan (which skips locked files) never touches one that is still in use. Any thread.
#include <ctime>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace zav {

// A file held under an exclusive flock for as long as the object lives (moves only).
class LockedFile {
public:
    LockedFile() = default;
    LockedFile(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    LockedFile(LockedFile&& o) noexcept;
    LockedFile& operator=(LockedFile&& o) noexcept;
    ~LockedFile();
    const std::filesystem::path& path() const { return m_path; }
    int fd() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

// Creates path (never replacing anything: EEXIST is answered as errno_value) already locked:
// the file is made unnamed, locked, then linked under its name where the file system allows
// it, otherwise created exclusively and locked at once. Fails with a system text.
Result<LockedFile> create_locked_file(const std::filesystem::path& path, int* errno_value = nullptr);

// Gives an unnamed file (opened with O_TMPFILE) the name path, never replacing an existing
// file; false with errno (EEXIST when the name is taken).
bool link_unnamed_file(int fd, const std::filesystem::path& path);

// "rec" under the data directory, created with its parents on every call (a failure to create
// it is ignored here and shows when a file is opened in it).
std::filesystem::path rec_dir();

// "20260301-090507.part.mp4" for that local time; counter > 1 gives "20260301-090507-2.part.mp4".
std::string temp_recording_name(const std::tm& local_time, int counter = 1);

// Reserves a new temporary recording in rec_dir() for the local time now: created empty,
// exclusively and locked (create_locked_file); a name taken in the same second gets a counter.
// Fails with a system text.
Result<LockedFile> reserve_temp_recording_path();

// The probe file of a temporary path: its last extension "mp4" becomes "probe.mp4".
std::filesystem::path probe_path_for(const std::filesystem::path& temp_path);

// True for a name that ends in ".part.mp4" (an unfinished recording).
bool is_unfinished_recording_name(std::string_view name);
// True for a name longer than 9 characters that ends in ".probe.mp4" (a left-over probe file).
bool is_probe_file_name(std::string_view name);
// True for a name ending in ".mp4.tmp": a finishing step's output that a crash left behind.
bool is_finishing_leftover_name(std::string_view name);

}  // namespace zav
