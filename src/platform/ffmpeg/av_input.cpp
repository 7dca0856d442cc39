#include "platform/ffmpeg/av_input.h"

extern "C" {
#include <libavutil/dict.h>
}

#include "platform/ffmpeg/av_error.h"

namespace zav::platform {
namespace {

// The demuxer names of the MP4 family; the mov demuxer reads them all.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2";
// The streams' parameters come from the moov box; probing past a few MB finds nothing more.
constexpr const char* kProbeBytes = "4000000";
constexpr const char* kAnalyzeMicros = "2000000";

}  // namespace

Result<InputPtr> open_mp4_input(const std::filesystem::path& path) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return fail(av_error_text(AVERROR(ENOMEM)));
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "format_whitelist", kFormats, 0);
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "probesize", kProbeBytes, 0);
    av_dict_set(&opts, "analyzeduration", kAnalyzeMicros, 0);
    // The "file:" prefix keeps a name with a colon from being read as another protocol.
    const std::string url = "file:" + path.string();
    int err = avformat_open_input(&raw, url.c_str(), nullptr, &opts);  // frees raw on failure
    av_dict_free(&opts);
    if (err < 0) return fail(av_error_text(path.string(), err));
    InputPtr in(raw);
    err = avformat_find_stream_info(in.get(), nullptr);
    if (err < 0) return fail(av_error_text(err));
    return in;
}

}  // namespace zav::platform
