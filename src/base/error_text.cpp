/*
 * Turns error codes into readable text. errno_message asks the C library for the wording, and the
 * public functions add the code in hex or decimal, and a path where one is given.
 */
#include "base/error_text.h"

#include <fmt/format.h>

#include <cstring>
#include <type_traits>

namespace zav {

std::string error_text(std::string_view message, std::uint32_t code) {
    if (message.empty()) return fmt::format("(0x{:08X})", code);
    return fmt::format("{} (0x{:08X})", message, code);
}

namespace {
// strerror_r has two signatures; this picks the message out of either.
std::string errno_message(int err) {
    char buf[256] = {};
    // The GNU form returns a char* that need not point into buf; the POSIX form returns 0 and
    // fills buf.
    auto r = strerror_r(err, buf, sizeof buf);
    if constexpr (std::is_same_v<decltype(r), char*>) {
        return r ? std::string(r) : std::string();
    } else {
        return r == 0 ? std::string(buf) : std::string();
    }
}
}  // namespace

std::string errno_text(int err) { return error_text(errno_message(err), static_cast<std::uint32_t>(err)); }

std::string path_error(const std::filesystem::path& path, int err) { return path.string() + ": " + errno_text(err); }

std::string os_error_text(int err) { return fmt::format("{} (os error {})", errno_message(err), err); }

}  // namespace zav
