#include "platform/x11/raw_input.h"

#include <vector>

namespace zav::platform::x11 {

int select_raw_presses(Display* d, std::initializer_list<int> types) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return 0;
    // Raw events reach the root during another client's grab from version 2.1 on.
    int major = 2, minor = 1;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return 0;
    std::vector<unsigned char> bits(XIMaskLen(XI_LASTEVENT), 0);
    for (int t : types) XISetMask(bits.data(), t);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XFlush(d);
    return opcode;
}

std::optional<RawPress> raw_press(Display* d, int opcode, XEvent& e) {
    if (opcode == 0 || e.type != GenericEvent || e.xcookie.extension != opcode) return std::nullopt;
    if (e.xcookie.evtype != XI_RawKeyPress && e.xcookie.evtype != XI_RawButtonPress) return std::nullopt;
    if (!XGetEventData(d, &e.xcookie)) return std::nullopt;
    const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
    RawPress p{e.xcookie.evtype, raw->detail};
    XFreeEventData(d, &e.xcookie);
    return p;
}

}  // namespace zav::platform::x11
