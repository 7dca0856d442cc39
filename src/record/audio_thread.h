#pragma once
// The loops that a source thread runs, apart from how the stream is obtained, so that the
// device path can be driven with a stream of the caller's choosing. run_audio_capture (in
// record/audio.h) is the only user in the program.
//
// Threads: the source thread.
#include <atomic>
#include <memory>

#include "platform/audio_source.h"
#include "record/audio.h"

namespace zav {

// The device loop: every 10 ms reads every waiting packet of the stream and, when the clock is
// not paused, files it (zeros for a silent packet) at the position of its capture time; packets
// taken while paused are dropped. A failed open, read or final stop ends the loop with the
// "thu tieng" log line and the source's warning code.
void run_stream_capture(Result<std::unique_ptr<platform::AudioStream>> opened, SharedClock& clock,
                        const std::atomic<bool>& stop, AudioRing& ring, SharedWarnings& warnings,
                        AudioSourceKind source);

// The test-mode loop: every 10 ms, when not paused, generates the source's tone from where it
// left off up to the position of now and files it.
void run_tone_capture(SharedClock& clock, const std::atomic<bool>& stop, AudioRing& ring, AudioSourceKind source);

// Logs the failure of a source and appends its warning code. Any thread.
void report_audio_failure(SharedWarnings& warnings, AudioSourceKind source, std::string_view error);

}  // namespace zav
