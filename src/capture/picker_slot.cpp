#include "capture/picker_slot.h"

#include <mutex>
#include <thread>
#include <utility>

namespace zav {
namespace {

struct Slot {
    std::mutex mutex;
    std::unique_ptr<PickerState> state;
};

Slot& slot() {
    static Slot s;
    return s;
}

// Runs act on the waiting picker under the slot's lock. A picker that already has its result
// is finished and no longer counts as waiting for the user.
template <typename F>
Status act_on_picker(F act) {
    auto& sl = slot();
    std::lock_guard lock(sl.mutex);
    if (!sl.state || !sl.state->result.none()) return fail("khong co man chon");
    act(*sl.state);
    return {};
}

}  // namespace

bool test_picker_open() {
    auto& sl = slot();
    std::lock_guard lock(sl.mutex);
    return sl.state && sl.state->result.none();
}

Status test_picker_down(Point p) { return act_on_picker([p](PickerState& s) { picker_down(s, p); }); }
Status test_picker_move(Point p) { return act_on_picker([p](PickerState& s) { picker_move(s, p); }); }
Status test_picker_up(Point p) { return act_on_picker([p](PickerState& s) { picker_up(s, p); }); }
Status test_picker_esc() { return act_on_picker([](PickerState& s) { picker_cancel(s); }); }

PickResult pick_via_test_slot(std::unique_ptr<PickerState> state, int waits, std::chrono::milliseconds interval) {
    auto& sl = slot();
    const PickerState* mine = state.get();
    std::unique_ptr<PickerState> dropped;  // freed outside the lock, like every state below
    {
        std::lock_guard lock(sl.mutex);
        dropped = std::exchange(sl.state, std::move(state));
    }
    dropped.reset();
    for (int i = 0; i < waits; ++i) {
        std::this_thread::sleep_for(interval);
        std::unique_ptr<PickerState> done;
        {
            std::lock_guard lock(sl.mutex);
            if (sl.state.get() != mine) return PickResult::cancel();  // a newer picker took the slot
            if (!sl.state->result.none()) done = std::move(sl.state);
        }
        if (done) return done->result;
    }
    std::unique_ptr<PickerState> stale;
    {
        std::lock_guard lock(sl.mutex);
        if (sl.state.get() == mine) stale = std::move(sl.state);
    }
    return PickResult::cancel();
}

}  // namespace zav
