#pragma once
// FFmpeg error numbers in the program's error text form. Any thread.
#include <string>
#include <string_view>

namespace zav::platform {

// "<av_strerror message> (0x%08X)" of an FFmpeg error number (negative AVERROR values).
std::string av_error_text(int err);

// The same with a word on what failed first: "<what>: <message> (0x%08X)".
std::string av_error_text(std::string_view what, int err);

}  // namespace zav::platform
