#include "record/session_loop.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "capture/desktop_model.h"
#include "shell/log.h"

namespace zav {
namespace {

void sleep_ticks(std::int64_t ticks) { std::this_thread::sleep_for(std::chrono::nanoseconds(ticks * 100)); }

std::optional<ClickPoint> take_pending_click(RecordingControl& recording) {
    std::lock_guard lock(recording.click_lock);
    return std::exchange(recording.pending_click, std::nullopt);
}

// The pointer poll of a real source: relative to the target's top-left corner, which for a
// window is read anew every frame since the window may move.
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

}  // namespace

FrameBuffers make_frame_buffers(const platform::FrameSource& source, const RecordingSizes& sizes, bool clicks) {
    FrameBuffers b;
    b.capture_stride = static_cast<std::size_t>(source.width()) * 4;
    b.capture.assign(b.capture_stride * source.height(), 0);
    for (std::size_t i = 3; i < b.capture.size(); i += 4) b.capture[i] = 255;  // opaque black until a frame comes
    if (sizes.scaled() || clicks) b.output.assign(static_cast<std::size_t>(sizes.out_w) * sizes.out_h * 4, 0);
    return b;
}

Status wait_first_frame(RecordingControl& recording, platform::FrameSource& source, FrameBuffers& buffers) {
    const std::int64_t t0 = now_ticks();
    bool got = false;
    if (!recording.stop.load()) {
        for (;;) {
            if (now_ticks() - t0 >= 20'000'000) break;
            auto r = source.next_frame(buffers.capture.data());
            if (!r) return fail(r.error());
            if (*r) {
                got = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (recording.stop.load()) break;
        }
    }
    log_info("quay: khung dau " + std::string(got ? "co" : "CHUA CO") + " sau " +
             std::to_string((now_ticks() - t0) / 10'000) + " ms");
    return {};
}

FrameLoopOutcome run_frame_loop(RecordingControl& recording, Mp4Writer& writer, AudioCapture& audio,
                                FrameLoopSetup& setup, FrameBuffers& buffers) {
    FrameLoopOutcome out;
    const std::int64_t interval = frame_interval(setup.fps);
    const bool real = setup.target.kind != RecordingTarget::Kind::Synthetic;
    std::vector<ClickMarker> markers;
    for (;;) {
        if (recording.stop.load()) break;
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
        if (slot > out.last) {
            auto got = setup.source->next_frame(buffers.capture.data());
            if (!got) {
                out.error = got.error();
                break;
            }
            const std::uint8_t* frame = buffers.capture.data();
            std::size_t stride = buffers.capture_stride;
            if (!buffers.output.empty()) {
                if (setup.clicks) step_click_markers(markers, now, take_pending_click(recording), poll_buttons(setup));
                overlay_frame(buffers.capture.data(), buffers.capture_stride, setup.sizes, buffers.output.data(),
                              markers, now, setup.marker_k);
                frame = buffers.output.data();
                stride = static_cast<std::size_t>(setup.sizes.out_w) * 4;
            }
            auto wrote = write_video_frame(writer, frame, stride, setup.sizes.out_w, setup.sizes.out_h, slot * interval);
            if (!wrote) {
                out.error = wrote.error();
                break;
            }
            if (*wrote) {
                out.last = slot;
                ++out.frames;
            }
        }
        if (audio.has_audio()) {
            if (auto fed = audio.feed(writer, audio_frames_of_ticks((now - base) - kAudioDelayTicks)); !fed) {
                out.error = fed.error();
                break;
            }
        }
        const std::int64_t wait = (out.last + 1) * interval - (now_ticks() - base);
        sleep_ticks(wait < 5'000 ? 5'000 : std::min(wait, interval));
    }
    if (!out.error.empty()) log_error("quay: ghi loi, dung lai va giu phan da quay: " + out.error);
    return out;
}

}  // namespace zav
