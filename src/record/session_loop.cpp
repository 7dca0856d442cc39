#include "record/session_loop.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "platform/desktop.h"

namespace zav {
namespace {

using platform::FrameSource;

void sleep_ticks(std::int64_t ticks) { std::this_thread::sleep_for(std::chrono::nanoseconds(ticks * 100)); }

std::optional<ClickPoint> take_pending_click(RecordingControl& recording) {
    std::lock_guard lock(recording.click_lock);
    return std::exchange(recording.pending_click, std::nullopt);
}

// The pointer poll of a real source: relative to the target's top-left corner, which for a
// window is its frame rectangle (the rectangle the source records), read anew every frame
// since the window may move.
std::optional<ButtonSample> poll_buttons(FrameLoopSetup& setup) {
    if (setup.target.kind == RecordingTarget::Kind::Synthetic || !setup.buttons) return std::nullopt;
    ButtonSample s;
    s.buttons = setup.buttons->poll();
    if (s.buttons == 0) return s;
    Point origin{setup.target.rect.left, setup.target.rect.top};
    if (setup.target.kind == RecordingTarget::Kind::Window) {
        const auto frame = window_frame_rect(setup.target.window);
        origin = frame ? Point{frame->left, frame->top} : Point{0, 0};
    }
    const Point p = cursor_position();
    s.x = p.x - origin.x;
    s.y = p.y - origin.y;
    return s;
}

// One grabbed slot on its way to the encoder.
struct QueuedFrame {
    unsigned buffer = 0;
    std::int64_t slot = 0;
    std::int64_t now = 0;
    std::vector<ClickMarker> markers;  // as they stood when the slot was grabbed
};

// The hand-over between the grabbing and the encoding thread. A source buffer is in use while
// it is queued or being encoded; the newest picture is never grabbed over, so a slot without a
// new picture can repeat it.
class FramePipe {
public:
    static constexpr std::size_t kDepth = 2;

    // Waits (at most wait_ticks) for a buffer the grab may write while the queue has room; none
    // on time-out or when the encoder has failed.
    std::optional<unsigned> free_buffer(unsigned newest, std::int64_t wait_ticks) {
        std::unique_lock lock(m_lock);
        std::optional<unsigned> found;
        m_cv.wait_for(lock, std::chrono::nanoseconds(wait_ticks * 100), [&] {
            if (m_failed || m_queue.size() >= kDepth) return m_failed;
            for (unsigned b = 0; b < FrameSource::kBuffers; ++b)
                if (b != newest && m_uses[b] == 0) found = b;
            return found.has_value();
        });
        return found;
    }
    void push(QueuedFrame f) {
        {
            std::lock_guard lock(m_lock);
            ++m_uses[f.buffer];
            m_queue.push_back(std::move(f));
        }
        m_cv.notify_all();
    }
    void set_audio_target(std::int64_t frames) {
        {
            std::lock_guard lock(m_lock);
            m_audio_target = frames;
        }
        m_cv.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(m_lock);
            m_closed = true;
        }
        m_cv.notify_all();
    }
    void fail(std::string error) {
        {
            std::lock_guard lock(m_lock);
            m_failed = true;
            m_error = std::move(error);
        }
        m_cv.notify_all();
    }
    bool failed() {
        std::lock_guard lock(m_lock);
        return m_failed;
    }
    std::string error() {
        std::lock_guard lock(m_lock);
        return m_error;
    }

    // The encoder's wait: the next frame, or nothing when only the audio target moved (or a
    // slot passed). Sets done once the grab side has closed and everything queued is taken.
    std::optional<QueuedFrame> take(std::int64_t wait_ticks, std::int64_t& audio_target, bool& done) {
        std::unique_lock lock(m_lock);
        m_cv.wait_for(lock, std::chrono::nanoseconds(wait_ticks * 100),
                      [&] { return !m_queue.empty() || m_closed || m_audio_target != audio_target; });
        audio_target = m_audio_target;
        if (m_queue.empty()) {
            done = m_closed;
            return std::nullopt;
        }
        QueuedFrame f = std::move(m_queue.front());
        m_queue.pop_front();
        return f;
    }
    void release(unsigned buffer) {
        {
            std::lock_guard lock(m_lock);
            --m_uses[buffer];
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<QueuedFrame> m_queue;
    std::array<int, FrameSource::kBuffers> m_uses{};
    std::int64_t m_audio_target = 0;
    bool m_closed = false;
    bool m_failed = false;
    std::string m_error;
};

struct EncodeCount {
    std::int64_t frames = 0;
    std::int64_t last = -1;
};

// The encode thread: overlays (when there is an output frame), writes in queue order, and
// feeds the audio up to the target the grab side publishes.
void encode_frames(FramePipe& pipe, Mp4Writer& writer, AudioCapture& audio, const FrameLoopSetup& setup,
                   const std::array<platform::FrameView, FrameSource::kBuffers>& views, FrameBuffers& buffers,
                   EncodeCount& count) {
    const std::int64_t interval = frame_interval(setup.fps);
    const std::size_t out_stride = static_cast<std::size_t>(setup.sizes.out_w) * 4;
    std::int64_t audio_target = 0;
    for (bool done = false; !done;) {
        auto frame = pipe.take(interval, audio_target, done);
        if (frame) {
            const platform::FrameView& v = views[frame->buffer];
            const std::uint8_t* px = v.pixels;
            std::size_t stride = v.stride;
            // Without scaling and with no marker to draw, the source's picture is encoded as it is.
            if (!buffers.output.empty() && (setup.sizes.scaled() || !frame->markers.empty())) {
                overlay_frame(v.pixels, v.stride, setup.sizes, buffers.output.data(), frame->markers, frame->now,
                              setup.marker_k);
                px = buffers.output.data();
                stride = out_stride;
            }
            const std::int64_t time = frame->slot * interval;
            auto wrote = setup.write ? setup.write(px, stride, time)
                                     : write_video_frame(writer, px, stride, setup.sizes.out_w, setup.sizes.out_h, time);
            pipe.release(frame->buffer);
            if (!wrote) return pipe.fail(wrote.error());
            if (*wrote) {
                count.last = frame->slot;
                ++count.frames;
            }
        }
        if (audio.has_audio() && !pipe.failed()) {
            if (auto fed = audio.feed(writer, audio_target); !fed) return pipe.fail(fed.error());
        }
    }
}

}  // namespace

FrameBuffers make_frame_buffers(const platform::FrameSource&, const RecordingSizes& sizes, bool clicks) {
    FrameBuffers b;
    if (sizes.scaled() || clicks) b.output.assign(static_cast<std::size_t>(sizes.out_w) * sizes.out_h * 4, 0);
    return b;
}

Status wait_first_frame(RecordingControl& recording, platform::FrameSource& source, FrameBuffers& buffers) {
    const std::int64_t t0 = now_ticks();
    bool got = false;
    if (!recording.stop.load()) {
        for (;;) {
            if (now_ticks() - t0 >= 20'000'000) break;
            auto r = source.grab(0);
            if (!r) return fail(r.error());
            if (*r) {
                got = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (recording.stop.load()) break;
        }
    }
    buffers.newest = 0;
    log_info("quay: khung dau " + std::string(got ? "co" : "CHUA CO") + " sau " +
             std::to_string((now_ticks() - t0) / 10'000) + " ms");
    return {};
}

FrameLoopOutcome run_frame_loop(RecordingControl& recording, Mp4Writer& writer, AudioCapture& audio,
                                FrameLoopSetup& setup, FrameBuffers& buffers) {
    FrameLoopOutcome out;
    const std::int64_t interval = frame_interval(setup.fps);
    const bool real = setup.target.kind != RecordingTarget::Kind::Synthetic;
    // The views are taken here, on the grabbing thread, before the encoder may read them.
    std::array<platform::FrameView, FrameSource::kBuffers> views;
    for (unsigned b = 0; b < FrameSource::kBuffers; ++b) views[b] = setup.source->view(b);

    FramePipe pipe;
    EncodeCount count;
    std::thread encoder([&] { encode_frames(pipe, writer, audio, setup, views, buffers, count); });

    std::vector<ClickMarker> markers;
    std::int64_t queued = -1;  // the last slot handed to the encoder
    for (;;) {
        if (recording.stop.load() || pipe.failed()) break;
        if (real && setup.source->target_gone()) break;
        const std::int64_t now = now_ticks();
        bool paused = false;
        std::int64_t base = 0;
        {
            std::lock_guard lock(recording.clock->lock);
            paused = recording.clock->clock.paused;
            base = recording.clock->clock.start + recording.clock->clock.paused_total;
        }
        if (paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const std::int64_t slot = (now - base) / interval;
        if (slot > queued) {
            // The wait for a free buffer ends by the next slot: a slot the encoder had no room
            // for is skipped, never grabbed late.
            const std::int64_t until_next = (slot + 1) * interval - (now - base);
            const auto target = pipe.free_buffer(buffers.newest, until_next);
            if (target) {
                auto got = setup.source->grab(*target);
                if (!got) {
                    out.error = got.error();
                    break;
                }
                // No new picture: the newest one stands for this slot as well.
                if (*got) buffers.newest = *target;
                QueuedFrame f{buffers.newest, slot, now, {}};
                if (!buffers.output.empty()) {
                    if (setup.clicks) step_click_markers(markers, now, take_pending_click(recording), poll_buttons(setup));
                    f.markers = markers;
                }
                pipe.push(std::move(f));
                queued = slot;
            }
        }
        if (audio.has_audio()) pipe.set_audio_target(audio_frames_of_ticks((now_ticks() - base) - kAudioDelayTicks));
        const std::int64_t wait = (queued + 1) * interval - (now_ticks() - base);
        sleep_ticks(wait < 5'000 ? 5'000 : std::min(wait, interval));
    }
    pipe.close();
    encoder.join();
    out.frames = count.frames;
    out.last = count.last;
    if (out.error.empty()) out.error = pipe.error();
    if (!out.error.empty()) log_error("quay: ghi loi, dung lai va giu phan da quay: " + out.error);
    return out;
}

}  // namespace zav
