#pragma once
// The pointer buttons of the display, polled by a recording's frame loop so that a press makes a
// click marker and a held button drags it along. Back end: platform/x11/cursor_buttons.cpp.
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
    // kButtonHeld and kButtonPressed as they are now; 0 when no button is down.
    virtual std::uint32_t poll() = 0;
};

// The pointer buttons of the display; null when they cannot be read (no display). Lives in the
// X11 back end.
std::unique_ptr<PointerButtons> open_pointer_buttons();

}  // namespace zav::platform
