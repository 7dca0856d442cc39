#include "record/recording_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "record/error_text.h"
#include "shell/log.h"

namespace zav {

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

Result<std::filesystem::path> reserve_temp_recording_path() {
    const auto dir = rec_dir();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Two recordings may start within one second (a quick stop and restart); the exclusive
    // create makes sure the second never writes into the first one's file.
    for (int counter = 1; counter <= 999; ++counter) {
        auto path = dir / temp_recording_name(tm, counter);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return fail(fmt::format("{}: {}", path.string(), errno_text(errno)));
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

}  // namespace zav
