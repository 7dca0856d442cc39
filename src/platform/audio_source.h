#pragma once
// The sound seam: a record stream at 48 kHz, stereo, signed 16-bit interleaved, on either the
// monitor of the default playback device (what the computer plays) or the default input device
// (the microphone). The back end lives in platform/pulse (libpulse). The stream is bound to the
// device it opened: when that device goes away the stream fails instead of following another.
//
// Errors are texts in the "<message> (0x%08X)" form of error_text, the code being the sound
// server's error number. No call logs anything.
//
// Threads: a stream is opened, read and closed on one thread (its source thread).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"

namespace zav::platform {

enum class AudioDevice {
    Loopback,    // the monitor of the default sink
    Microphone,  // the default source, refused when it is only a monitor of a sink
};

struct AudioPacket {
    const std::int16_t* samples = nullptr;  // frames × 2 values; null when silent
    std::size_t frames = 0;
    bool silent = false;     // a hole in the stream: frames of silence, no samples
    // Capture time of the first frame, in ticks of now_ticks (100 ns): one anchor for the stream
    // plus the frames delivered before this packet, so consecutive packets follow each other
    // exactly; the anchor moves only when the server dropped data.
    std::int64_t time = 0;
};

class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Hands every packet waiting now to on_packet, in order, without blocking; the samples are
    // valid only during the call. Fails when the stream or the server connection has failed.
    virtual Status read_packets(const std::function<void(const AudioPacket&)>& on_packet) = 0;
    // Disconnects the stream; later reads fail.
    virtual Status stop() = 0;
};

// Connects to the sound server and starts recording from the device.
Result<std::unique_ptr<AudioStream>> open_audio_stream(AudioDevice device);

}  // namespace zav::platform
