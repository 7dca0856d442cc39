#pragma once
// The loops that a source thread runs, apart from how the stream is obtained, so that the
// device path can be driven with a stream of the caller's choosing. run_audio_capture (in
// record/audio.h) is the only user in the program.
//
// Threads: the source thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/audio_source.h"
#include "record/audio.h"

namespace zav {

// What the recording thread tells its source threads besides stop, and what they tell it back.
// A stream is opened before the clock starts, since a new record stream on the monitor of a
// playback device gets its first data only once that device has played out what it had mixed
// before (up to two seconds); until live is set its packets only settle the stream's anchor.
struct AudioGate {
    std::atomic<bool> live{false};  // the clock runs: packets are filed from now on
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t asked = 0;  // read passes asked for at once (flush), under lock
};

// One source thread's state, written by the thread.
struct AudioSourceState {
    std::atomic<bool> heard{false};  // the first packet came
    std::atomic<bool> ended{false};  // the thread has ended
    std::uint64_t served = 0;        // the last of the gate's asked it has read for, under the gate's lock
};

// The device loop: every 10 ms reads every waiting packet of the stream and, when the clock is
// not paused, files it (zeros for a silent packet) at the position of its capture time; frames
// captured before the start or while paused are dropped. With a gate: packets are filed only
// once it is live, and a flush makes the loop read at once. A failed open, read or final stop
// ends the loop with the "thu tieng" log line and the source's warning code.
void run_stream_capture(Result<std::unique_ptr<platform::AudioStream>> opened, SharedClock& clock,
                        const std::atomic<bool>& stop, AudioRing& ring, SharedWarnings& warnings,
                        AudioSourceKind source, AudioGate* gate = nullptr, AudioSourceState* state = nullptr);

// The test-mode loop: every 10 ms, when not paused, generates the source's tone from where it
// left off up to the position of now and files it.
void run_tone_capture(SharedClock& clock, const std::atomic<bool>& stop, AudioRing& ring, AudioSourceKind source,
                      AudioGate* gate = nullptr, AudioSourceState* state = nullptr);

// Logs the failure of a source and appends its warning code. Any thread.
void report_audio_failure(SharedWarnings& warnings, AudioSourceKind source, std::string_view error);

}  // namespace zav
