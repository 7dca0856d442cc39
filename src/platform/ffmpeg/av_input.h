#pragma once
// Opening a local media file for reading, shared by the reader and the remux: only the MP4
// family's demuxer, only the file protocol, bounded probing. Any thread.
#include <filesystem>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "base/result.h"

namespace zav::platform {

struct InputCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens path and reads its stream information. A file of another format (an HLS playlist or
// anything else that merely carries an .mp4 name) fails, and nothing outside the file is opened.
Result<InputPtr> open_mp4_input(const std::filesystem::path& path);

}  // namespace zav::platform
