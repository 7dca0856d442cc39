#pragma once
// What one recording is made of below the capture flow: its target, its frame rate and the
// probe of the encoder. The run of a recording (choosing the target, the countdown, the frame
// loop, the finished file) is capture/recording_session.h.
//
// Threads: the functions are pure or work on their own files; any thread.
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

// Probes the encoder paths Gpu then Cpu with a short test file beside temp_path: six mid-grey
// frames, 100 ms of silence, finished and read back; the first path whose centre pixel reads
// back right is answered. When both fail, the text is "[Gpu: <error>] [Cpu: <error>] ".
Result<EncoderPath> probe_encoder(const std::filesystem::path& temp_path, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t fps, bool audio);

// The probe's failure when the picture read back is wrong.
std::string probe_colour_error();

}  // namespace zav
