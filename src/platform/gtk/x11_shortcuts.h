#pragma once
// The global-shortcut service on X11: XGrabKey on the root window for each combination, once
// for every state of CapsLock and NumLock, on a Display connection and thread of its own (GDK's
// connection belongs to the main loop). Every member may be called from any thread.
//
// One physical press is one Pressed: with detectable auto-repeat a held key sends KeyPress after
// KeyPress, and those repeats are dropped until the key goes up. Its Released names the
// combinations its press reported, whatever modifiers are still down by then.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework.h"

typedef struct _XDisplay Display;

namespace zav::platform::gtk {

class X11Shortcuts final : public Shortcuts {
public:
    // on_key runs on the service's own thread with the accelerator text as it was registered.
    using Handler = std::function<void(const std::string& accel, ShortcutState state)>;
    explicit X11Shortcuts(Handler on_key);
    ~X11Shortcuts() override;

    Status parse(std::string_view accel) override;
    Status register_shortcut(std::string_view accel) override;
    Status unregister_all() override;

    // Plays a key event through the same lookup a real press takes (for tests).
    void dispatch_for_test(unsigned keycode, unsigned state, bool pressed);

private:
    struct Grab {
        std::string accel;
        unsigned keycode = 0;
        unsigned modifiers = 0;  // X modifier mask
    };
    Status open_locked();
    void loop();
    std::vector<std::pair<std::string, ShortcutState>> lookup_locked(unsigned keycode, unsigned state, bool pressed);

    Handler m_on_key;
    std::mutex m_mutex;
    Display* m_display = nullptr;
    std::vector<Grab> m_grabs;
    // Keys whose press reached the handler and that have not gone up since, with the
    // accelerators that press reported.
    std::map<unsigned, std::vector<std::string>> m_down;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace zav::platform::gtk
