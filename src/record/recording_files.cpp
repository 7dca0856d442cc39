#include "record/recording_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "base/error_text.h"
#include "base/log.h"

namespace zav {

LockedFile::LockedFile(LockedFile&& o) noexcept : m_path(std::move(o.m_path)), m_fd(std::exchange(o.m_fd, -1)) {}

LockedFile& LockedFile::operator=(LockedFile&& o) noexcept {
    if (this != &o) {
        if (m_fd >= 0) ::close(m_fd);
        m_path = std::move(o.m_path);
        m_fd = std::exchange(o.m_fd, -1);
    }
    return *this;
}

LockedFile::~LockedFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool link_unnamed_file(int fd, const std::filesystem::path& path) {
    const std::string self = fmt::format("/proc/self/fd/{}", fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // Without /proc the descriptor itself can be linked (this needs a capability most users
    // lack, so it comes second).
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

Result<LockedFile> create_locked_file(const std::filesystem::path& path, int* errno_value) {
    auto failed = [&](int e) -> Result<LockedFile> {
        if (errno_value) *errno_value = e;
        return fail(fmt::format("{}: {}", path.string(), errno_text(e)));
    };
    const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !link_unnamed_file(fd, path)) {
            const int e = errno;
            ::close(fd);
            // A file system without linkable unnamed files still has the plain way below.
            if (e == EEXIST) return failed(e);
        } else {
            return LockedFile(path, fd);
        }
    }
    // The name exists unlocked only between these two calls.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return failed(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        return failed(e);
    }
    return LockedFile(path, fd);
}

std::filesystem::path rec_dir() {
    auto dir = data_dir_join("rec");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string temp_recording_name(const std::tm& local_time, int counter) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local_time);
    if (counter > 1) return fmt::format("{}-{}.part.mp4", stamp, counter);
    return fmt::format("{}.part.mp4", stamp);
}

Result<LockedFile> reserve_temp_recording_path() {
    const auto dir = rec_dir();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Two recordings may start within one second (a quick stop and restart); the exclusive
    // create makes sure the second never writes into the first one's file.
    for (int counter = 1; counter <= 999; ++counter) {
        int e = 0;
        auto file = create_locked_file(dir / temp_recording_name(tm, counter), &e);
        if (file || e != EEXIST) return file;
    }
    return fail("ten file");
}

std::filesystem::path probe_path_for(const std::filesystem::path& temp_path) {
    auto p = temp_path;
    p.replace_extension("probe.mp4");
    return p;
}

namespace {
bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }
}  // namespace

bool is_unfinished_recording_name(std::string_view name) { return ends_with(name, ".part.mp4"); }

bool is_probe_file_name(std::string_view name) { return name.size() > 9 && ends_with(name, ".probe.mp4"); }

bool is_finishing_leftover_name(std::string_view name) { return ends_with(name, ".mp4.tmp"); }

}  // namespace zav
