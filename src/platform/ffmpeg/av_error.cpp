#include "platform/ffmpeg/av_error.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <atomic>
#include <mutex>

#include "base/error_text.h"
#include "platform/media.h"

namespace zav::platform {
namespace {

constexpr std::size_t kMaxMediaAlloc = 256u << 20;

}  // namespace

std::string av_error_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    std::string message;
    if (av_strerror(err, buf, sizeof buf) == 0) message = buf;
    return error_text(message, static_cast<std::uint32_t>(err));
}

std::string av_error_text(std::string_view what, int err) {
    std::string text(what);
    text += ": ";
    text += av_error_text(err);
    return text;
}

void init_media() {
    // The libraries need no global start since FFmpeg 4; only their chatter on standard error
    // is turned down, once. Their errors reach the program as codes and go to its own log, so
    // a damaged file met by the library scan prints nothing of its own.
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_FATAL);
        // No single block the program's media work needs comes near this (the largest is a
        // decoded 8192 × 8192 picture); a damaged or hostile file that declares billions of
        // samples fails its allocation instead of taking gigabytes.
        av_max_alloc(kMaxMediaAlloc);
    });
}

}  // namespace zav::platform
