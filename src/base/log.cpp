/*
 * Appends timestamped lines to a log file under a data directory that keeps its first value until
 * reset. log_line asks data_dir for the folder, rotates a file that has grown too big, formats the
 * entry and writes it, opening and closing the file for each line. log_timed puts the time since
 * the start instant in front of its text and passes it on. log_line takes g_dir_mutex while
 * holding g_log_mutex, so code that holds g_dir_mutex must not log.
 */
#include "base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>

namespace zav {
namespace {

std::mutex g_dir_mutex;
std::optional<std::filesystem::path> g_dir;
std::mutex g_log_mutex;

std::once_flag g_start_once;
// Has a value from static initialisation on, so elapsed times work even if record_start_instant is
// never called.
std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

}  // namespace

bool set_data_dir(const std::filesystem::path& dir) {
    std::lock_guard lock(g_dir_mutex);
    if (g_dir) return false;
    g_dir = dir;
    return true;
}

void reset_data_dir_for_test() {
    std::lock_guard lock(g_dir_mutex);
    g_dir.reset();
}

std::filesystem::path data_dir() {
    std::lock_guard lock(g_dir_mutex);
    return g_dir ? *g_dir : std::filesystem::path(".");
}

std::filesystem::path data_dir_join(std::string_view name) { return data_dir() / std::filesystem::path(name); }

void record_start_instant() {
    std::call_once(g_start_once, [] { g_start = std::chrono::steady_clock::now(); });
}

// Reads g_start without a lock, which is why the instant must be recorded before other threads
// start.
std::chrono::steady_clock::time_point start_instant() { return g_start; }

unsigned long long elapsed_ms(std::chrono::steady_clock::duration d) {
    if (d.count() < 0) return 0;
    // Whole seconds and the remainder are converted apart, and fractions of a millisecond are cut
    // off: 1.2345 s gives 1000 + 234 = 1234.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return static_cast<unsigned long long>(secs.count()) * 1000ULL + static_cast<unsigned long long>(nanos.count()) / 1'000'000ULL;
}

std::string format_log_line(std::string_view level, std::string_view message, std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line;
    // The fixed parts need 24 characters (19 for the stamp, 5 for brackets, spaces and newline),
    // so 32 avoids regrowing the string.
    line.reserve(32 + level.size() + message.size());
    line += stamp;
    line += " [";
    line += level;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

void log_line(std::string_view level, std::string_view message) noexcept {
    try {
        // Held from the size check to the last write, so threads do not rotate twice or mix pieces
        // of their lines.
        std::lock_guard lock(g_log_mutex);
        const auto folder = data_dir() / "logs";
        const auto file = folder / "app.log";
        // The entry itself, not what a link there points to, is measured and rotated.
        struct stat st {};
        // A missing file skips rotation, and one of exactly kLogRotateBytes still grows. The
        // rename replaces an earlier app.log.1.
        if (::lstat(file.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(kLogRotateBytes)) {
            std::error_code ec;
            std::filesystem::rename(file, folder / "app.log.1", ec);  // a failed rename keeps appending
        }
        const std::string line = format_log_line(level, message, std::time(nullptr));
        // Never blocks on a FIFO and never writes through a link planted under the log's name;
        // anything but a regular file loses the line.
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY,
                              0644);
        // The logs folder is not created here; until it exists the open fails and the line is
        // dropped.
        if (fd < 0) return;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        const char* p = line.data();
        size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::close(fd);
    } catch (...) {
        // Logging never stops its caller.
    }
}

void log_timed(std::string_view message) {
    const auto ms = elapsed_ms(std::chrono::steady_clock::now() - start_instant());
    std::string text = "[+";
    text += std::to_string(ms);
    text += "ms] ";
    text += message;
    log_line("DO", text);
}

}  // namespace zav
