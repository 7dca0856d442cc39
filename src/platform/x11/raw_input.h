#pragma once
// XInput2 raw presses. Polled state (XQueryKeymap, XQueryPointer) misses a press that goes down
// and up between two polls; a raw event reaches every client that selects it on the root, for
// every press, whoever has the focus or a grab. Used on the connection of the thread that reads
// them.
#include "platform/x11/x11_headers.h"

// XInput2's prototypes use Xlib's Status macro, which x11_headers.h removes.
#define Status int
#include <X11/extensions/XInput2.h>
#undef Status

#include <initializer_list>
#include <optional>

namespace zav::platform::x11 {

// Selects the raw events of the given types (XI_RawKeyPress, XI_RawButtonPress) from the master
// devices on the root of d. Answers the extension's opcode, or 0 when the server has no
// XInput 2.1 (then no raw event ever comes).
int select_raw_presses(Display* d, std::initializer_list<int> types);

struct RawPress {
    int type = 0;    // XI_RawKeyPress or XI_RawButtonPress
    int detail = 0;  // the keycode or the button number
};

// When e is a raw press of the extension with that opcode, answers it (and frees the event's
// data); otherwise none and e is left as it was.
std::optional<RawPress> raw_press(Display* d, int opcode, XEvent& e);

}  // namespace zav::platform::x11
