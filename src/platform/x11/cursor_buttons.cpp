// The pointer buttons of a recording, read with XQueryPointer on a connection of its own. X has
// no "pressed since the last poll" latch, so a press is a button that is down now and was not
// at the previous poll.
#include "platform/pointer_buttons.h"

#include "platform/x11/x11_connection.h"

namespace zav::platform {
namespace {

class X11PointerButtons final : public PointerButtons {
public:
    explicit X11PointerButtons(x11::DisplayPtr dpy) : m_dpy(std::move(dpy)) {}

    std::uint32_t poll() override {
        Display* d = m_dpy.get();
        Window root_ret = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) mask = 0;
        const unsigned int down = mask & (Button1Mask | Button3Mask);
        const unsigned int pressed = down & ~m_last;
        m_last = down;
        std::uint32_t out = 0;
        if (down) out |= kButtonHeld;
        if (pressed) out |= kButtonPressed;
        return out;
    }

private:
    x11::DisplayPtr m_dpy;
    unsigned int m_last = 0;
};

}  // namespace

std::unique_ptr<PointerButtons> open_pointer_buttons() {
    auto dpy = x11::open_display(nullptr);
    if (!dpy) return nullptr;
    return std::make_unique<X11PointerButtons>(std::move(dpy));
}

}  // namespace zav::platform
