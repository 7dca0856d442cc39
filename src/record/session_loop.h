#pragma once
// The frame loop of a recording and the wait for its first frame, shared by the session and its
// tests. Called on the recording thread, which grabs; the loop encodes on a thread of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/frame_source.h"
#include "record/audio.h"
#include "platform/pointer_buttons.h"
#include "record/frame_pump.h"
#include "record/mp4_writer.h"
#include "record/recording_control.h"
#include "record/session.h"

namespace zav {

// Everything the loop reads besides the recording itself.
struct FrameLoopSetup {
    platform::FrameSource* source = nullptr;
    RecordingTarget target;
    RecordingSizes sizes;
    std::uint32_t fps = 30;
    bool clicks = false;
    float marker_k = 1.0f;                              // ring size factor
    std::unique_ptr<platform::PointerButtons> buttons;  // real sources with click markers; may be null
    // Encodes one output frame (top-down BGRA of the output size, stride bytes per row) with its
    // time stamp in ticks; true when written. Empty: the writer's video path. Called on the
    // encode thread; tests put a slow or failing encoder here.
    std::function<Result<bool>(const std::uint8_t* bgra, std::size_t stride, std::int64_t time)> write;
};

// What the loop works in besides the source's own buffers: the output frame when scaled or with
// click markers (the encode thread's), and which source buffer holds the newest picture.
struct FrameBuffers {
    std::vector<std::uint8_t> output;  // empty: the source's picture is encoded as it is
    unsigned newest = 0;
};
FrameBuffers make_frame_buffers(const platform::FrameSource& source, const RecordingSizes& sizes, bool clicks);

// Waits up to 2 s for the first picture (not at all once stop is set); logs how long it took.
// An error of the source is answered.
Status wait_first_frame(RecordingControl& recording, platform::FrameSource& source, FrameBuffers& buffers);

struct FrameLoopOutcome {
    std::int64_t frames = 0;
    std::int64_t last = -1;  // slot index of the last written frame
    std::string error;       // set when the loop ended on an error
};

// Runs until stop, a recorded window that is gone, or an error. No frame and no audio while
// paused; at most one frame per slot of 1/fps on the exact time grid, a slot that passes while
// the encoder is busy being skipped; audio 0.3 s behind the video. The next slot is grabbed
// while the current one is encoded; frames reach the writer in slot order. The writer (video
// and audio) is used only by the encode thread until the loop returns.
FrameLoopOutcome run_frame_loop(RecordingControl& recording, Mp4Writer& writer, AudioCapture& audio,
                                FrameLoopSetup& setup, FrameBuffers& buffers);

}  // namespace zav
