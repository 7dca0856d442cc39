/*
 * Holds the published recording in one slot and pauses, resumes or stops it there. g_slot_lock
 * guards the slot, and callers get their own reference, which outlives a clearing of the slot.
 */
#include "record/recording_control.h"

#include <chrono>

namespace zav {
namespace {
std::mutex g_slot_lock;
RecordingPtr g_current;
}  // namespace

bool RecordingClock::pause(std::int64_t now) {
    if (paused) return false;
    paused = true;
    paused_at = now;
    return true;
}

bool RecordingClock::resume(std::int64_t now) {
    if (!paused) return false;
    // Paused at 100 and resumed at 250 adds 150; a pause still running is not in paused_total.
    paused_total += now - paused_at;
    paused = false;
    return true;
}

RecordingPtr current_recording() {
    std::lock_guard lock(g_slot_lock);
    return g_current;
}

void set_current_recording(RecordingPtr recording) {
    std::lock_guard lock(g_slot_lock);
    g_current = std::move(recording);
}

void clear_current_recording() {
    RecordingPtr old;
    {
        std::lock_guard lock(g_slot_lock);
        old.swap(g_current);
    }
    // The last reference may go here, outside the lock.
}

namespace {
// Takes the slot's lock, then the clock's. Answers the recording even when fn changed nothing, and
// null only for an empty slot.
template <typename Fn>
RecordingPtr with_clock(Fn&& fn) {
    std::lock_guard lock(g_slot_lock);
    if (!g_current) return nullptr;
    {
        std::lock_guard clock_lock(g_current->clock->lock);
        fn(g_current->clock->clock);
    }
    return g_current;
}
}  // namespace

RecordingPtr pause_current_recording() {
    return with_clock([](RecordingClock& c) { c.pause(now_ticks()); });
}

RecordingPtr resume_current_recording() {
    return with_clock([](RecordingClock& c) { c.resume(now_ticks()); });
}

bool stop_current_recording() {
    std::lock_guard lock(g_slot_lock);
    if (!g_current) return false;
    // Only raises the flag: the slot stays filled and nothing is waited for.
    g_current->stop.exchange(true);
    return true;
}

}  // namespace zav
