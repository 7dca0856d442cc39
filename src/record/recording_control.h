#pragma once
// What the threads of a running recording share: its clock, its warnings, a click handed in by
// the test command and the stop/active flags; plus the process-wide slot `current_recording`.
//
// Lock order: the slot's lock may be held while a clock or click lock is taken; a clock lock may
// be held while a ring lock or the warnings lock is taken. No path takes them the other way.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace zav {

// Time of one recording in 100 ns ticks of now_ticks(). Not thread-safe by itself: it is always
// used under SharedClock::lock.
struct RecordingClock {
    bool paused = false;
    std::int64_t paused_at = 0;
    std::int64_t start = 0;
    std::int64_t paused_total = 0;

    // Recording time at tick now: the paused instant while paused.
    std::int64_t recording_time(std::int64_t now) const { return (paused ? paused_at : now) - start - paused_total; }
    // Starts a pause; false (nothing changes) when already paused.
    bool pause(std::int64_t now);
    // Ends a pause, adding its length to paused_total; false (nothing changes) when not paused.
    bool resume(std::int64_t now);
};

struct SharedClock {
    std::mutex lock;
    RecordingClock clock;
};

struct SharedWarnings {
    std::mutex lock;
    std::vector<std::string> list;  // "sys", "mic"
};

struct ClickPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct RecordingControl {
    std::shared_ptr<SharedClock> clock = std::make_shared<SharedClock>();
    std::shared_ptr<SharedWarnings> warnings = std::make_shared<SharedWarnings>();
    std::mutex click_lock;
    std::optional<ClickPoint> pending_click;
    std::atomic<bool> stop{false};    // set by whoever wants the recording to end; never reset
    std::atomic<bool> active{false};  // true only while the frame loop runs
};
using RecordingPtr = std::shared_ptr<RecordingControl>;

// The slot `current_recording`. Any thread.
RecordingPtr current_recording();
void set_current_recording(RecordingPtr recording);
void clear_current_recording();

// Pause and resume of the published recording, done under the slot's lock. They return the
// recording when one is published (so that the caller can resend the "rec" bar state), whether
// or not the clock changed; null when there is none. Any thread.
RecordingPtr pause_current_recording();
RecordingPtr resume_current_recording();

// Sets `stop` of the published recording; false when there is none. Any thread.
bool stop_current_recording();

}  // namespace zav
