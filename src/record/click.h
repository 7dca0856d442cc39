#pragma once
// Clicks of a recording: the click handed in by the test command, and the seam through which
// the frame loop polls the real pointer buttons (so that a press makes a marker and a held
// button drags it along).
//
// Threads: record_click and push_test_click may be called from any thread. A PointerButtons
// object is made, polled and dropped on one thread (the recording thread).
#include <cstdint>
#include <memory>

namespace zav {

// When a recording is published, stores (x, y), pixels relative to the recorded area's top-left
// corner, as its pending click, replacing one not taken yet; otherwise does nothing. Takes the
// slot's lock, then the click lock.
void record_click(std::int32_t x, std::int32_t y);

// The "click" act of the test command: the same as record_click.
void push_test_click(int x, int y);

}  // namespace zav

namespace zav::platform {

// The bits of one poll, combined over the left and right buttons.
inline constexpr std::uint32_t kButtonHeld = 0x8000;    // a button is down now
inline constexpr std::uint32_t kButtonPressed = 0x0001;  // a button went down since the last poll

class PointerButtons {
public:
    virtual ~PointerButtons() = default;
    // kButtonHeld and kButtonPressed as they are now; 0 when no button is down.
    virtual std::uint32_t poll() = 0;
};

// The pointer buttons of the display; null when they cannot be read (no display). Lives in the
// X11 back end.
std::unique_ptr<PointerButtons> open_pointer_buttons();

}  // namespace zav::platform
