#pragma once
// The region and window picker: a full-screen overlay over the frozen, dimmed screen copy in
// which the user drags a rectangle or clicks a window (or, where no window is, a monitor).
// This header holds the portable state and the pointer rules the desktop back end runs;
// painting lives in the back end, the layout of what is drawn in platform/picker_layout.h and
// the capture side (making the state, running a pick) in capture/picker.h.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/captured_image.h"
#include "base/desktop_model.h"
#include "base/rect.h"

namespace zav {

struct PickResult {
    enum class Kind { Undecided, Rectangle, Window, Cancel, Error };
    Kind kind = Kind::Undecided;
    Rect rect;                  // Rectangle and Window: the chosen area in screen pixels
    std::uint64_t window = 0;   // Window: the picked window's handle
    std::string error;          // Error: the text

    static PickResult rectangle(Rect r) { return {Kind::Rectangle, r, 0, {}}; }
    static PickResult picked_window(std::uint64_t handle, Rect r) { return {Kind::Window, r, handle, {}}; }
    static PickResult cancel() { return {Kind::Cancel, {}, 0, {}}; }
    static PickResult failure(std::string text) { return {Kind::Error, {}, 0, std::move(text)}; }
    bool none() const { return kind == Kind::Undecided; }
    bool operator==(const PickResult&) const = default;
};

// One picker run; owned by the thread that runs the picker (or, in test mode, by the test slot).
// Its end hands the dimmed buffer to the next run of the same size, whose pages are then
// already mapped.
struct PickerState {
    PickerState() = default;
    PickerState(PickerState&&) = default;
    PickerState& operator=(PickerState&&) = default;
    ~PickerState();

    PickResult result;                 // none while picking; set once, which ends the run
    std::vector<MonitorInfo> monitors; // at the time of the copy
    std::vector<WindowInfo> windows;   // pickable windows, top of the Z order first
    std::string hint;                  // shown at the top of every monitor
    Rect bounds;                       // the copy's rectangle, also the picker window's
    Point pointer;                     // last pointer position in screen pixels
    ImagePtr frozen;                   // the copy
    std::vector<std::uint8_t> dimmed;  // the copy darkened, same layout
    bool dragging = false;             // region mode only
    Point drag_start;
    bool window_mode = false;
    bool clamp_to_monitor = false;     // limit a region to the monitor of the drag start
};

// A region is accepted only when both sides are at least this many pixels.
inline constexpr int kMinPickSide = 5;

// The dimmed buffer a finished run left behind, handed over when it has exactly that size;
// else an empty one, and the kept buffer stays. Any thread.
std::vector<std::uint8_t> reuse_dimmed_buffer(std::size_t bytes);

// Pointer rules shared by the overlay window and the test command; p in screen pixels. Called
// by whoever holds the state: the picker's thread, or the test command under the slot's lock.
void picker_down(PickerState& s, Point p);
void picker_move(PickerState& s, Point p);
void picker_up(PickerState& s, Point p);
void picker_cancel(PickerState& s);

// Window mode hit test: the first window containing p (its rectangle clipped to bounds), else
// the monitor containing p or the first monitor; cancel without monitors.
PickResult picker_hit_test(const PickerState& s, Point p);

// What is highlighted now, in screen pixels; none when nothing is. In region mode a drag that
// misses its limit is a zero-size selection.
std::optional<Rect> picker_selection(const PickerState& s);

// The scale the selection is drawn with: the first monitor containing the pointer, else the
// first monitor, 1.0 without monitors.
float picker_scale(const PickerState& s);

}  // namespace zav
