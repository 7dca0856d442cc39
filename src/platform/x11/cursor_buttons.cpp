// The pointer buttons of a recording on a connection of its own. Whether a button is down now
// comes from XQueryPointer; whether one went down since the last poll comes from the raw button
// presses of XInput2, so a click that goes down and up between two polls still counts.
#include "platform/pointer_buttons.h"

#include "platform/x11/raw_input.h"
#include "platform/x11/x11_connection.h"

namespace zav::platform {
namespace {

bool marks(int button) { return button == Button1 || button == Button3; }

class X11PointerButtons final : public PointerButtons {
public:
    explicit X11PointerButtons(x11::DisplayPtr dpy) : m_dpy(std::move(dpy)) {
        m_opcode = x11::select_raw_presses(m_dpy.get(), {XI_RawButtonPress});
        XSync(m_dpy.get(), False);
        drain();  // presses from before the recording are not its clicks
    }

    std::uint32_t poll() override {
        Display* d = m_dpy.get();
        Window root_ret = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        // The query's reply comes after every event the server sent before it, so the drain
        // below sees each press that happened before the state it reports.
        if (!XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) mask = 0;
        const unsigned int down = mask & (Button1Mask | Button3Mask);
        bool pressed = drain();
        // Without XInput2 a press is a button that was up at the previous poll.
        if (m_opcode == 0) pressed = (down & ~m_last) != 0;
        m_last = down;
        std::uint32_t out = 0;
        if (down) out |= kButtonHeld;
        if (pressed) out |= kButtonPressed;
        return out;
    }

private:
    // Reads every queued event; answers whether a marking button went down among them.
    bool drain() {
        Display* d = m_dpy.get();
        bool pressed = false;
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (auto p = x11::raw_press(d, m_opcode, e); p && marks(p->detail)) pressed = true;
        }
        return pressed;
    }

    x11::DisplayPtr m_dpy;
    int m_opcode = 0;
    unsigned int m_last = 0;
};

}  // namespace

std::unique_ptr<PointerButtons> open_pointer_buttons() {
    auto dpy = x11::open_display(nullptr);
    if (!dpy) return nullptr;
    return std::make_unique<X11PointerButtons>(std::move(dpy));
}

}  // namespace zav::platform
