#pragma once
// The fixed numbers of the recording's encoding, shared by the writer front and its tests.
// Times are in 100 ns ticks. Pure, any thread.
#include <algorithm>
#include <cstdint>

namespace zav {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
inline constexpr int kAudioRate = 48'000;
inline constexpr int kAudioChannels = 2;

// 0.12 bit per pixel per frame, kept within 2.5 and 60 Mbit/s.
constexpr std::uint64_t video_bitrate(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
    const std::uint64_t rate = 3ULL * width * height * fps / 25;
    return std::clamp<std::uint64_t>(rate, 2'500'000, 60'000'000);
}

constexpr std::int64_t frame_duration(std::uint32_t fps) { return kTicksPerSecond / fps; }

// One key frame every two seconds.
constexpr int gop_size(std::uint32_t fps) { return static_cast<int>(2 * fps); }

// The same two seconds on the slot grid, in ticks: a key frame opens every run of gop_size
// slots whether or not each slot got a frame.
constexpr std::int64_t key_frame_interval(std::uint32_t fps) { return gop_size(fps) * frame_duration(fps); }

}  // namespace zav
