#pragma once
// The one text form of a platform error: "<message> (0x%08X)", or only "(0x%08X)" when the
// system has no message for the code. Back ends (FFmpeg, PulseAudio, X11) pass their own message
// and code; errno values have a helper here. Pure functions, any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zav {

std::string error_text(std::string_view message, std::uint32_t code);

// The text of an errno value, e.g. "No such file or directory (0x00000002)".
std::string errno_text(int err);

// A system error about one file: "<path>: <errno_text>".
std::string path_error(const std::filesystem::path& path, int err);

// The form of a failed file copy: "<message> (os error <code>)".
std::string os_error_text(int err);

}  // namespace zav
