#pragma once
// Which way a frame reaches the video encoder. "Gpu" hands frames to a hardware encoder (VAAPI
// here) and fails fast when the machine has none; "Cpu" converts frames to NV12 in this program
// and encodes them with libx264. Recordings probe Gpu first, then Cpu.
#include <string_view>

namespace zav {

enum class EncoderPath { Gpu = 0, Cpu = 1 };

// The name used in logs: "Gpu" or "Cpu".
constexpr std::string_view encoder_path_name(EncoderPath path) { return path == EncoderPath::Gpu ? "Gpu" : "Cpu"; }

}  // namespace zav
