#pragma once
// The media seam: encoding NV12 pictures and PCM audio into a fragmented MP4, reading pictures
// back out of an MP4, and remuxing a fragmented MP4 into a plain one. The back end lives in
// platform/ffmpeg (libavformat, libavcodec with libx264, VAAPI and the native AAC encoder).
//
// Errors are texts in the "<message> (0x%08X)" form of error_text, the code being the FFmpeg
// error number. No call logs anything. Each object is used by one thread at a time; different
// objects may be used on different threads at once.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/encoder_path.h"
#include "base/nv12.h"
#include "base/result.h"

namespace zav::platform {

// Starts the media libraries once per process (quiet logging). Any thread; cheap after the first call.
void init_media();

struct SinkParams {
    int width = 0;   // even
    int height = 0;  // even
    int fps = 30;
    std::uint64_t bitrate = 0;  // bits per second
    int gop = 60;               // most frames between key frames
    // A key frame starts every block of this many ticks of picture time, so frames skipped by
    // the caller do not stretch the distance between key frames. 0: by frame count only.
    std::int64_t key_interval = 0;
    bool audio = false;         // AAC 48 kHz stereo track
    EncoderPath path = EncoderPath::Cpu;
};

// A fragmented MP4 being written, H.264 High with no B-frames, BT.709 limited range. A fragment
// is cut at every key frame and after at most half a second, and goes to the file as soon as it
// is cut, so a killed process loses at most the last half second of picture (and the sound the
// caller writes behind it). The AAC encoder's priming is
// kept out of the presentation by the audio track's edit list: the sample written at position 0
// plays at time 0, beside the picture written at time 0.
class MediaSink {
public:
    virtual ~MediaSink() = default;
    // The encoder's picture buffer to fill with the next NV12 picture (Y plane, then
    // interleaved UV); valid until write_picture.
    virtual Result<Nv12Planes> next_picture() = 0;
    // Encodes the filled picture at a time in 100 ns ticks. Times must grow; a time not later
    // than the previous one is moved just past it.
    virtual Status write_picture(std::int64_t time) = 0;
    // Interleaved signed 16-bit stereo at 48 kHz; count is the number of values (two per frame),
    // position the first frame's index from the start of the recording. Gaps are filled with
    // silence and overlaps dropped, since AAC needs a continuous sample stream.
    virtual Status write_pcm(const std::int16_t* samples, std::size_t count, std::int64_t position) = 0;
    // Drains the encoders and writes the last fragment. Later writes fail.
    virtual Status finish() = 0;
};

// Opens the file (created or truncated). The Gpu path fails at once when the machine has no
// VAAPI render node or the driver refuses.
Result<std::unique_ptr<MediaSink>> open_media_sink(const std::filesystem::path& path, const SinkParams& params);

// Reads the first video stream of a file as top-down BGRX pictures of exactly width × height × 4
// bytes (X = 255).
class VideoReader {
public:
    virtual ~VideoReader() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // The video stream's duration in milliseconds (the file's when the stream has none; for a
    // fragmented file that reports neither, found by scanning its packets). 0 when unknown.
    virtual std::uint64_t duration_ms() const = 0;
    // The next decoded picture, nothing at the end of the stream, or an error.
    virtual Result<std::optional<std::vector<std::uint8_t>>> read_video_frame() = 0;
};

// Largest side and largest picture accepted by the reader; bigger streams fail to open.
inline constexpr std::uint32_t kMaxVideoSide = 16384;
inline constexpr std::uint64_t kMaxVideoPixels = 8192ULL * 8192ULL;

// Fails for a missing, empty or unreadable file, for a file of another format than the MP4
// family (whatever its name) and for a file without a decodable video stream. Only the file
// itself is read.
Result<std::unique_ptr<VideoReader>> open_video_reader(const std::filesystem::path& path);

struct RemuxOutcome {
    std::uint64_t video_packets = 0;  // video packets written to the output
    bool complete = true;             // false when reading stopped on an error before the file's end
    std::string stop_error;           // the read error when not complete
};

// Copies every stream of a (fragmented) MP4 into a plain MP4 at out_path without re-encoding,
// dropping packets flagged corrupt. The output is finished only when at least one video packet
// was written; otherwise the call fails with the "invalid format" error. The caller owns
// out_path on failure (it may hold a partial file).
Result<RemuxOutcome> remux_to_mp4(const std::filesystem::path& in_path, const std::filesystem::path& out_path);

}  // namespace zav::platform
