#pragma once
// The pointer buttons of the display, polled by a recording's frame loop so that a press makes a
// click marker and a held button drags it along. A press is latched until the next poll, so a
// click that is down and up again between two polls still reports kButtonPressed. Back end:
// platform/x11/cursor_buttons.cpp.
//
// Threads: a PointerButtons object is made, polled and dropped on one thread (the recording
// thread).
#include <cstdint>
#include <memory>

namespace zav::platform {

// The bits of one poll, combined over the left and right buttons.
inline constexpr std::uint32_t kButtonHeld = 0x8000;    // a button is down now
inline constexpr std::uint32_t kButtonPressed = 0x0001;  // a button went down since the last poll

class PointerButtons {
public:
    virtual ~PointerButtons() = default;
    // kButtonHeld (a button is down now) and kButtonPressed (one went down since the last poll);
    // 0 when neither.
    virtual std::uint32_t poll() = 0;
};

// The pointer buttons of the display; null when they cannot be read (no display). Lives in the
// X11 back end.
std::unique_ptr<PointerButtons> open_pointer_buttons();

}  // namespace zav::platform
