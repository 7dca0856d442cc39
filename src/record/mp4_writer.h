#pragma once
// The MP4 writer front of a recording: opens the fragmented ".part.mp4" with the recording's
// fixed encoding numbers, turns BGRA frames into NV12 and hands frames and audio to the media
// seam. While it is open it holds an exclusive lock on its file, so the start-up recovery never
// touches a recording that is still being written.
//
// Threads: one writer is used by one thread (the recording thread, or the probe); different
// writers may run on different threads.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/encoder_path.h"
#include "base/result.h"
#include "platform/media.h"

namespace zav {

class Mp4Writer {
public:
    Mp4Writer() = default;
    Mp4Writer(Mp4Writer&&) noexcept;
    Mp4Writer& operator=(Mp4Writer&&) noexcept;
    ~Mp4Writer();  // releases the lock; a writer not finalised still writes its last fragment

    bool has_audio() const { return m_has_audio; }
    std::int64_t frame_duration() const { return m_frame_duration; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

private:
    friend Result<Mp4Writer> open_sink_writer(const std::filesystem::path&, std::uint32_t, std::uint32_t, std::uint32_t,
                                              bool, EncoderPath, int);
    friend Result<bool> write_video_frame(Mp4Writer&, const std::uint8_t*, std::size_t, std::uint32_t, std::uint32_t,
                                          std::int64_t);
    friend Status write_audio_samples(Mp4Writer&, const std::int16_t*, std::size_t, std::int64_t);
    friend Status finalize_writer(Mp4Writer&);

    bool m_has_audio = false;
    std::int64_t m_frame_duration = 0;
    std::uint32_t m_width = 0, m_height = 0;
    std::unique_ptr<platform::MediaSink> m_sink;
    std::vector<std::uint8_t> m_packed;  // a frame of another size, fitted to the writer's
    int m_lock_fd = -1;
};

// Opens a writer on path (created or truncated) for even width and height, fps > 0, with an
// AAC track when audio is set, on the given encoder path. Fails with a system text, also when
// another writer or a recovery holds the file. held_lock: a descriptor of path that already
// holds its exclusive lock (the reservation's); the writer then shares that lock instead of
// taking its own, so the file is never unlocked in between.
Result<Mp4Writer> open_sink_writer(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t fps, bool audio, EncoderPath path_kind, int held_lock = -1);

// Writes one top-down BGRA frame (stride bytes per row) at time (100 ns ticks). A frame of
// another size is cut at the writer's size or padded with black. Answers true when written.
Result<bool> write_video_frame(Mp4Writer& writer, const std::uint8_t* bgra, std::size_t stride, std::uint32_t frame_width,
                               std::uint32_t frame_height, std::int64_t time);

// Interleaved 16-bit stereo at 48 kHz: count values, the first frame at position (in frames
// from the start of the recording). Does nothing for a writer without audio or for count 0.
Status write_audio_samples(Mp4Writer& writer, const std::int16_t* samples, std::size_t count, std::int64_t position);

// Drains the encoders and closes the file; later writes fail. The lock is kept until the
// writer is destroyed.
Status finalize_writer(Mp4Writer& writer);

}  // namespace zav
