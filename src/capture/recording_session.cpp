/*
 * Carries one recording from the choice of its target to a stored library item. run_recording gets
 * the target, record_published makes the shared RecordingControl current and cleans up at the end,
 * record_to_temp captures into a locked temporary file, and save_recording moves that file into
 * the capture folder and announces it. The control is shared with the warning thread and with code
 * that looks up the current recording, so its clock is changed under its lock and its active flag
 * is atomic. Errors travel back as Status or Result, and exceptions caught on the way become
 * failures too.
 */
#include "capture/recording_session.h"

#include <exception>
#include <mutex>
#include <system_error>

#include "base/log.h"
#include "capture/bar_state.h"
#include "capture/border.h"
#include "capture/flow.h"
#include "capture/rec_bar_state.h"
#include "capture/shot_state.h"
#include "library/capture_files.h"
#include "library/items.h"
#include "platform/desktop.h"
#include "platform/media.h"
#include "record/finish_recording.h"
#include "record/last_video.h"
#include "record/recording_files.h"
#include "record/session_loop.h"
#include "record/synthetic_frames.h"
#include "shell/settings.h"
#include "shell/window_events.h"

namespace zav {
namespace {

struct RecordingResult {
    std::filesystem::path temp;
    int temp_fd = -1;  // the temporary file still open: it holds the recording even if its name goes
    std::int64_t frames = 0;
    std::int64_t ms = 0;
    EncoderPath path = EncoderPath::Cpu;
};

// Only the synthetic source takes its size from the target here, with an inverted rectangle
// clamped to 0; real sources report their own size once open. The cursor flag has no effect on
// synthetic frames.
Result<std::unique_ptr<platform::FrameSource>> open_source(const RecordingTarget& t, bool cursor) {
    if (t.kind == RecordingTarget::Kind::Synthetic) {
        const auto w = static_cast<std::uint32_t>(std::max(0, t.rect.right - t.rect.left));
        const auto h = static_cast<std::uint32_t>(std::max(0, t.rect.bottom - t.rect.top));
        return std::unique_ptr<platform::FrameSource>(std::make_unique<SyntheticFrameSource>(w, h));
    }
    platform::FrameSourceRequest req;
    req.cursor = cursor;
    if (t.kind == RecordingTarget::Kind::Window) {
        req.kind = platform::FrameSourceRequest::Kind::Window;
        req.window = t.window;
    } else {
        req.kind = platform::FrameSourceRequest::Kind::Monitor;
        req.rect = {t.rect.left, t.rect.top, t.rect.right, t.rect.bottom};
    }
    return platform::open_frame_source(req);
}

// Steps from the prep state to the end of the frame loop. temp receives the temporary file as
// soon as it exists, locked, so that a failure can decide about it and no start-up scan
// touches it while it is written or saved.
Result<RecordingResult> record_to_temp(platform::Framework& fw, const RecordingPtr& recording,
                                       const RecordingTarget& target, LockedFile& temp) {
    const std::uint32_t fps = recording_fps(app_text("fps"));
    const bool cursor = app_flag("cursor");
    const bool sys_audio = app_flag("sysAudio");
    const bool mic = app_flag("mic");
    const bool clicks = app_flag("clicks");
    const bool has_audio = sys_audio || mic;

    auto reserved = reserve_temp_recording_path();
    if (!reserved) return fail(reserved.error());
    // Handed to the caller before anything else can fail, so that the lock and the file survive an
    // error return or a throw from the steps below.
    temp = std::move(*reserved);
    platform::init_media();

    auto source = open_source(target, cursor);
    if (!source) return fail(source.error());
    const auto sizes = recording_sizes((*source)->width(), (*source)->height());
    if (!sizes) return fail("small");

    // The sound streams open before the probe: they need time before their data flow.
    AudioCapture audio;
    audio.open(*recording, target.kind == RecordingTarget::Kind::Synthetic, sys_audio, mic);
    auto path = probe_encoder(temp.path(), sizes->out_w, sizes->out_h, fps, has_audio);
    if (!path) return fail(path.error());
    auto writer = open_sink_writer(temp.path(), sizes->out_w, sizes->out_h, fps, has_audio, *path, temp.fd());
    if (!writer) return fail(writer.error());
    log_info("quay: " + std::to_string(sizes->even_w) + "x" + std::to_string(sizes->even_h) + " -> " +
             std::to_string(sizes->out_w) + "x" + std::to_string(sizes->out_h) + " " + std::to_string(fps) +
             "fps, muc " + std::string(encoder_path_name(*path)) + ", tieng " + (has_audio ? "true" : "false"));

    FrameLoopSetup setup;
    // A borrowed pointer: source keeps ownership and must stay open until the frame loop has
    // returned.
    setup.source = source->get();
    setup.target = target;
    setup.sizes = *sizes;
    setup.fps = fps;
    setup.clicks = clicks;
    const float out_scale =
        sizes->scaled() ? static_cast<float>(sizes->out_w) / static_cast<float>(sizes->even_w) : 1.0f;
    // Click markers follow the scaling of the picture: 3840 pixels reduced to 1920 give 0.5, and
    // on a monitor at scale 1.5 the factor is 0.75. Targets other than a monitor use 1 for the
    // monitor part.
    setup.marker_k = out_scale * (target.kind == RecordingTarget::Kind::Monitor ? monitor_scale(target.monitor) : 1.0f);
    if (clicks && target.kind != RecordingTarget::Kind::Synthetic) setup.buttons = platform::open_pointer_buttons();
    FrameBuffers buffers = make_frame_buffers(**source, *sizes, clicks);

    // Waiting for the first frame and for sound happens before the clock starts, so that start-up
    // time is not counted as recording time.
    if (auto first = wait_first_frame(*recording, **source, buffers); !first) return fail(first.error());
    audio.wait_heard(kAudioFirstDataTicks, recording->stop);

    {
        std::lock_guard lock(recording->clock->lock);
        auto& c = recording->clock->clock;
        // One reading serves both fields, so a clock that is paused at this moment starts from
        // zero elapsed time.
        c.start = c.paused_at = now_ticks();
        c.paused_total = 0;
    }
    audio.go_live();
    // Has to come before the warning thread starts, because that thread gives up when it finds the
    // recording inactive.
    recording->active.store(true);
    start_warning_thread(fw, recording);

    const FrameLoopOutcome loop = run_frame_loop(*recording, *writer, audio, setup, buffers);

    {
        std::lock_guard lock(recording->clock->lock);
        auto& c = recording->clock->clock;
        // Freezes the recording time at the end of the loop. If the user had already paused, the
        // earlier paused_at stays, so the pause is not counted as recorded time.
        if (!c.paused) {
            c.paused = true;
            c.paused_at = now_ticks();
        }
    }
    recording->active.store(false);
    // The end of the last frame, not its start: a last index of 89 gives 90 intervals. The sound
    // is fed up to this point and the reported length is derived from it.
    const std::int64_t video_end = (loop.last + 1) * frame_interval(fps);
    if (audio.has_audio() && loop.error.empty()) {
        audio.flush();
        (void)audio.feed(*writer, audio_frames_of_ticks(video_end));
    }
    audio.stop();
    // Capture ends before the file is finalized. A finalize error is only logged, so the frame
    // check below still decides the result.
    source->reset();
    if (auto done = finalize_writer(*writer); !done) log_error("quay: ket thuc file loi: " + done.error());
    *writer = Mp4Writer();  // the reservation keeps the file locked through the save

    // A loop error counts as failure only when no frame was written; with frames present, what was
    // recorded goes on to be saved.
    if (loop.frames == 0) return fail(loop.error.empty() ? std::string("empty") : loop.error);
    // temp_fd is borrowed from temp, so the caller must keep its LockedFile until the save is
    // over.
    return RecordingResult{temp.path(), temp.fd(), loop.frames, video_end / 10'000, *path};
}

Status save_recording(platform::Framework& fw, const RecordingResult& result) {
    set_bar_state(fw, Json{{"mode", "saving"}});
    // The capture folder gets the name only once the whole video is there.
    auto out = finish_into_capture_folder(result.temp, "", result.temp_fd);
    if (!out) return fail(out.error());
    log_info("quay xong: " + std::to_string(result.frames) + " khung, " + std::to_string(result.ms) + " ms, muc " +
             std::string(encoder_path_name(result.path)));
    // From here on the video already has its place in the capture folder; a failure to store the
    // item is returned without taking the file away.
    auto item = store_video_item(*out, result.ms);
    if (!item) return fail(item.error());
    // The item is stored either way; while the application quits, only the event to the library is
    // left out.
    if (!quitting()) (void)emit_lib_add(fw, *item);
    set_bar_state(fw, Json{{"mode", "video"}, {"ms", item->ms}, {"copied", false}});
    set_last_video(*item);
    return {};
}

// Everything from publishing the recording to "rec-end".
Status record_published(platform::Framework& fw, const RecordingTarget& target) {
    auto recording = std::make_shared<RecordingControl>();
    // Published before the busy flag is cleared, so there is no gap in which neither the flag nor
    // a current recording is set.
    set_current_recording(recording);
    set_last_capture_rect(target.rect);
    set_capture_busy(false);

    std::unique_ptr<platform::BorderWindow> border;
    if (target.border) border = start_border(target.rect, monitor_scale(target.monitor));
    set_bar_state(fw, Json{{"mode", "prep"}});

    // Lives outside the try block, so the file is still locked and its path known when the cleanup
    // below runs after a throw.
    LockedFile temp;
    Status outcome;
    try {
        auto result = record_to_temp(fw, recording, target, temp);
        // The frame goes before saving; closing again below (after a throw) does nothing.
        if (border) border->close();
        outcome = result ? save_recording(fw, *result) : Status(fail(result.error()));
    } catch (const std::exception& e) {
        outcome = fail(e.what());
    } catch (...) {
        outcome = fail("loi khong ro");
    }
    if (border) border->close();
    // Repeated here for the case where a throw skipped the same step in record_to_temp.
    recording->active.store(false);
    // After a failure the temporary file is deleted only if it holds no frame; otherwise it stays
    // on disk with its recorded frames. The check and the removal come before the lock is
    // released.
    if (!outcome && temp && video_has_no_frame(temp.path())) {
        std::error_code ec;
        std::filesystem::remove(temp.path(), ec);
    }
    temp = LockedFile();
    // Cleared before "rec-end" goes out, so a listener that looks up the current recording does
    // not find the finished one.
    clear_current_recording();
    fw.emit("rec-end", Json());
    return outcome;
}

}  // namespace

Status run_recording(platform::Framework& fw, bool hide_main) {
    try {
        bool was_hidden = false;
        auto chosen = choose_recording_target(fw, hide_main, was_hidden);
        if (!chosen) return fail(chosen.error());
        // No target and no error means that nothing was chosen, which counts as success: nothing
        // is published and no "rec-end" is sent.
        if (!*chosen) return {};
        return record_published(fw, **chosen);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("loi khong ro");
    }
}

// Entry for callers without a framework at hand: it uses the process-wide one and fails before a
// target is asked for when there is none.
Status run_recording_session(bool hide_main) {
    auto* fw = platform::framework();
    if (!fw) return fail("khong co khung ung dung");
    return run_recording(*fw, hide_main);
}

}  // namespace zav
