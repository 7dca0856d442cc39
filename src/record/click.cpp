#include "record/click.h"

#include <mutex>

#include "record/recording_control.h"

namespace zav {

void record_click(std::int32_t x, std::int32_t y) {
    // current_recording() hands out a reference under the slot's lock; the recording stays
    // alive through it while the click is stored.
    auto recording = current_recording();
    if (!recording) return;
    std::lock_guard lock(recording->click_lock);
    recording->pending_click = ClickPoint{x, y};
}

void push_test_click(int x, int y) { record_click(x, y); }

}  // namespace zav
