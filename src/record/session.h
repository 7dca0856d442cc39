#pragma once
// One recording, from the choice of its target to the finished MP4 in the capture folder: the
// target (the screen under the pointer, a window or a region picked over a frozen screen), the
// countdown, publishing the recording in `current_recording`, probing the encoder, the frame
// loop with its audio, finishing the file, the library item and the events "lib-add" and
// "rec-end".
//
// Threads: run_recording runs on the capture thread and blocks it for the whole recording. The
// other functions are pure or work on their own files; any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/encoder_path.h"
#include "base/rect.h"
#include "base/result.h"
#include "platform/framework.h"

namespace zav {

// Records once; hide_main asks that the main window stay out of the way while recording.
// Answers success (also for a cancelled pick or countdown) or the error text that the capture
// flow logs and shows in the bar. The first form uses the process-wide framework.
Status run_recording_session(bool hide_main);
Status run_recording(platform::Framework& fw, bool hide_main);

// The `fps` setting: 60 for a signed 32-bit decimal ("+"/"-" allowed, digits only) equal to 60,
// else 30.
std::uint32_t recording_fps(std::string_view text);

// 10,000,000 / fps, integer division.
constexpr std::int64_t frame_interval(std::uint32_t fps) { return 10'000'000 / static_cast<std::int64_t>(fps); }

// What is recorded.
struct RecordingTarget {
    enum class Kind { Monitor, Window, Synthetic };
    Kind kind = Kind::Monitor;
    Rect rect;                   // virtual-screen pixels
    Rect monitor_rect;           // Monitor: the monitor the rectangle lies on
    std::uint64_t monitor = 0;   // Monitor: its handle
    std::uint64_t window = 0;    // Window: the top-level window
    bool border = false;         // a red frame is drawn around rect
};

// Chooses the target (steps before the recording is published): hides the bar and, when asked,
// the main window; picks per `recKind`; shows the countdown when `delay` is on. Answers the
// target, none for a cancellation, or the error text. was_hidden tells whether the main window
// was hidden (it is then shown minimised for the recording, or restored on a cancellation or
// failure here).
Result<std::optional<RecordingTarget>> choose_recording_target(platform::Framework& fw, bool hide_main,
                                                               bool& was_hidden);

// Probes the encoder paths Gpu then Cpu with a short test file beside temp_path: six mid-grey
// frames, 100 ms of silence, finished and read back; the first path whose centre pixel reads
// back right is answered. When both fail, the text is "[Gpu: <error>] [Cpu: <error>] ".
Result<EncoderPath> probe_encoder(const std::filesystem::path& temp_path, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t fps, bool audio);

// The probe's failure when the picture read back is wrong.
std::string probe_colour_error();

}  // namespace zav
