/*
 * Opens a locked recording file, feeds it pictures and sound, and closes it. open_sink_writer
 * secures the lock before the media sink is opened on the path; the write functions then pass
 * their data to that sink until finalize_writer drops it. A null m_sink marks a writer as closed,
 * while m_lock_fd lives on until the writer is destroyed or assigned over.
 */
#include "record/mp4_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/error_text.h"
#include "base/nv12.h"
#include "record/encoding_params.h"

namespace zav {

// The members' defaults are in place before the assignment runs, so it finds no sink or descriptor
// to release.
Mp4Writer::Mp4Writer(Mp4Writer&& o) noexcept { *this = std::move(o); }

Mp4Writer& Mp4Writer::operator=(Mp4Writer&& o) noexcept {
    if (this == &o) return *this;
    m_sink.reset();
    if (m_lock_fd >= 0) ::close(m_lock_fd);
    m_has_audio = o.m_has_audio;
    m_frame_duration = o.m_frame_duration;
    m_width = o.m_width;
    m_height = o.m_height;
    m_sink = std::move(o.m_sink);
    m_packed = std::move(o.m_packed);
    // Leaves -1 behind, so the moved-from writer's destructor does not close the descriptor now
    // owned here.
    m_lock_fd = std::exchange(o.m_lock_fd, -1);
    return *this;
}

Mp4Writer::~Mp4Writer() {
    m_sink.reset();  // finishes the file before the lock goes
    if (m_lock_fd >= 0) ::close(m_lock_fd);
}

Result<Mp4Writer> open_sink_writer(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t fps, bool audio, EncoderPath path_kind, int held_lock) {
    // Checked before the file is touched. NV12 shares one colour sample among 2 × 2 pixels, hence
    // the even sides, and fps is a divisor further down.
    if (fps == 0 || width == 0 || height == 0 || width % 2 || height % 2 || width > 8192 || height > 8192)
        return fail(error_text("kich thuoc hoac fps khong hop le", static_cast<std::uint32_t>(EINVAL)));
    Mp4Writer w;
    // A duplicate shares the lock of held_lock, whereas a second open of the path would conflict
    // with it. The plain open does not truncate, so a file locked by someone else keeps its
    // content.
    w.m_lock_fd = held_lock >= 0 ? ::fcntl(held_lock, F_DUPFD_CLOEXEC, 0)
                                 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (w.m_lock_fd < 0) return fail(fmt::format("{}: {}", path.string(), errno_text(errno)));
    if (held_lock < 0 && ::flock(w.m_lock_fd, LOCK_EX | LOCK_NB) != 0)
        return fail(fmt::format("{}: {}", path.string(), errno_text(errno)));

    platform::SinkParams params;
    params.width = static_cast<int>(width);
    params.height = static_cast<int>(height);
    params.fps = static_cast<int>(fps);
    // 1920 × 1080 at 30 fps gives 7,464,960 bit/s, a gop of 60 and a key interval of 60 × 333,333
    // = 19,999,980 ticks.
    params.bitrate = video_bitrate(width, height, fps);
    params.gop = gop_size(fps);
    params.key_interval = key_frame_interval(fps);
    params.audio = audio;
    params.path = path_kind;
    auto sink = platform::open_media_sink(path, params);
    if (!sink) return fail(sink.error());
    w.m_sink = std::move(*sink);
    w.m_has_audio = audio;
    w.m_frame_duration = frame_duration(fps);
    w.m_width = width;
    w.m_height = height;
    return w;
}

Result<bool> write_video_frame(Mp4Writer& w, const std::uint8_t* bgra, std::size_t stride, std::uint32_t frame_width,
                               std::uint32_t frame_height, std::int64_t time) {
    if (!w.m_sink) return fail(error_text("writer da dong", static_cast<std::uint32_t>(EBADF)));
    const int width = static_cast<int>(w.m_width), height = static_cast<int>(w.m_height);
    auto planes = w.m_sink->next_picture();
    if (!planes) return fail(planes.error());
    // Converted straight into the encoder's picture: no copy of the NV12 bytes.
    if (frame_width == w.m_width && frame_height == w.m_height) {
        bgra_to_nv12_rows(bgra, stride, width, *planes, 0, height);
    } else {
        // The part that fits, on black; copied packed first so the converter sees one size.
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        // Clears the whole buffer each time, or the padding would show an earlier frame.
        w.m_packed.assign(row * height, 0);
        // A 1280 × 720 frame in a 1920 × 1080 writer copies 5120 of 7680 bytes in each of 720
        // rows.
        const std::size_t copy = std::min<std::size_t>(row, static_cast<std::size_t>(frame_width) * 4);
        const std::uint32_t rows = std::min(frame_height, w.m_height);
        for (std::uint32_t r = 0; r < rows; ++r) std::memcpy(w.m_packed.data() + r * row, bgra + r * stride, copy);
        bgra_to_nv12_rows(w.m_packed.data(), row, width, *planes, 0, height);
    }
    if (auto s = w.m_sink->write_picture(time); !s) return fail(s.error());
    return true;
}

Status write_audio_samples(Mp4Writer& w, const std::int16_t* samples, std::size_t count, std::int64_t position) {
    // Tested before the sink, so a writer without audio answers success even once closed.
    if (!w.m_has_audio || count == 0) return {};
    if (!w.m_sink) return fail(error_text("writer da dong", static_cast<std::uint32_t>(EBADF)));
    return w.m_sink->write_pcm(samples, count, position);
}

Status finalize_writer(Mp4Writer& w) {
    if (!w.m_sink) return fail(error_text("writer da dong", static_cast<std::uint32_t>(EBADF)));
    auto s = w.m_sink->finish();
    // Dropped even when finish failed, so finalising cannot be retried.
    w.m_sink.reset();
    return s;
}

}  // namespace zav
