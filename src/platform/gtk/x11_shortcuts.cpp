/*
 * Grabs key combinations on the X root window and reports their presses and releases to a handler.
 * The first registration that parses opens the display connection and starts the thread, which
 * polls the connection and a wake pipe. The display, the grabs and the keys held down are shared
 * under m_mutex. Events are matched under that lock, but the handler is called after it is
 * released, so a handler may register or unregister shortcuts itself.
 */
#include "platform/gtk/x11_shortcuts.h"

#include "platform/x11/x11_connection.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace zav::platform::gtk {
namespace {
using x11::ErrorTrap;
using x11::x_error_text;

// X compares a grab's modifiers exactly, so Ctrl+K grabbed as ControlMask alone would not fire
// with NumLock on, when the state is ControlMask | Mod2Mask. Each combination is therefore grabbed
// four times.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kWatchedMods = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// Every mask set here must also be in kWatchedMods; lookup_locked() would otherwise strip it from
// the event and the grab would never match.
unsigned x_modifiers(std::uint32_t mods) {
    unsigned m = 0;
    if (mods & kModCtrl) m |= ControlMask;
    if (mods & kModAlt) m |= Mod1Mask;
    if (mods & kModShift) m |= ShiftMask;
    if (mods & kModSuper) m |= Mod4Mask;
    return m;
}

}  // namespace

X11Shortcuts::X11Shortcuts(Handler on_key) : m_on_key(std::move(on_key)) {}

X11Shortcuts::~X11Shortcuts() {
    {
        std::lock_guard lock(m_mutex);
        if (m_wake[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
        }
    }
    // The join is made without m_mutex, because loop() needs the lock to finish its pass. The
    // display and the pipe are closed only after it, since the thread uses both.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard lock(m_mutex);
    if (m_display) {
        x11::DisplayCloser{}(m_display);
        m_display = nullptr;
    }
    for (int fd : m_wake)
        if (fd >= 0) ::close(fd);
}

Status X11Shortcuts::parse(std::string_view accel) {
    auto a = parse_accelerator(accel);
    if (!a) return fail(a.error());
    return {};
}

// The caller holds m_mutex. Does nothing once the display is open.
Status X11Shortcuts::open_locked() {
    if (m_display) return {};
    // Our own connection: its protocol errors are recorded, never fatal.
    m_display = x11::open_display(nullptr).release();
    if (!m_display) return fail("khong mo duoc man hinh X cho phim tat");
    // Without this, X sends a release before each repeated press of a held key, and
    // lookup_locked() would take every repeat for a new press.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    // The pipe is made before the thread starts, because loop() reads m_wake without the lock.
    if (::pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { loop(); });
    return {};
}

Status X11Shortcuts::register_shortcut(std::string_view accel) {
    auto a = parse_accelerator(accel);
    if (!a) return fail(a.error());
    std::lock_guard lock(m_mutex);
    if (auto s = open_locked(); !s) return s;
    const KeySym sym = XStringToKeysym(a->keysym.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
    if (code == 0) return fail("phim khong co tren ban phim: " + std::string(accel));
    const unsigned mods = x_modifiers(a->modifiers);
    // Duplicates are found by key and modifiers, not by text: a second spelling of a combination
    // succeeds without a new grab, and events keep reporting the first spelling.
    for (const auto& g : m_grabs)
        if (g.keycode == code && g.modifiers == mods) return {};
    const ::Window root = DefaultRootWindow(m_display);
    int error = 0;
    {
        ErrorTrap trap(m_display);
        for (unsigned extra : kLockVariants)
            XGrabKey(m_display, code, mods | extra, root, False, GrabModeAsync, GrabModeAsync);
        error = trap.take();
    }
    if (error != 0) {
        // Another client holds at least one variant: release the ones we got.
        ErrorTrap trap(m_display);
        for (unsigned extra : kLockVariants) XUngrabKey(m_display, code, mods | extra, root);
        trap.take();
        return fail(x_error_text(m_display, error));
    }
    m_grabs.push_back(Grab{std::string(accel), code, mods});
    return {};
}

Status X11Shortcuts::unregister_all() {
    std::lock_guard lock(m_mutex);
    if (!m_display) {
        m_grabs.clear();
        return {};
    }
    const ::Window root = DefaultRootWindow(m_display);
    ErrorTrap trap(m_display);
    for (const auto& g : m_grabs)
        for (unsigned extra : kLockVariants) XUngrabKey(m_display, g.keycode, g.modifiers | extra, root);
    trap.take();
    // m_down stays: a key held across a new pass must not fire again on its next repeat.
    m_grabs.clear();
    return {};
}

// The caller holds m_mutex. A press of Ctrl+K with NumLock on has its state masked down to
// ControlMask, matches the grab and is remembered in m_down. If Ctrl goes up first, the release of
// K still reports Released from that entry, even if the grab has since been removed.
std::vector<std::pair<std::string, ShortcutState>> X11Shortcuts::lookup_locked(unsigned keycode, unsigned state,
                                                                               bool pressed) {
    std::vector<std::pair<std::string, ShortcutState>> out;
    if (!pressed) {
        // The modifiers may already be up, so the release is matched by its key alone.
        auto it = m_down.find(keycode);
        if (it == m_down.end()) return out;
        for (auto& accel : it->second) out.emplace_back(std::move(accel), ShortcutState::Released);
        m_down.erase(it);
        return out;
    }
    if (m_down.contains(keycode)) return out;  // auto-repeat of a key that is still down
    const unsigned mods = state & kWatchedMods;
    std::vector<std::string> accels;
    for (const auto& g : m_grabs)
        if (g.keycode == keycode && g.modifiers == mods) {
            out.emplace_back(g.accel, ShortcutState::Pressed);
            accels.push_back(g.accel);
        }
    // A press that matched nothing is not remembered, so its release reports nothing either.
    if (!accels.empty()) m_down.emplace(keycode, std::move(accels));
    return out;
}

// Needs no display; the handler runs on the calling thread.
void X11Shortcuts::dispatch_for_test(unsigned keycode, unsigned state, bool pressed) {
    std::vector<std::pair<std::string, ShortcutState>> hits;
    {
        std::lock_guard lock(m_mutex);
        hits = lookup_locked(keycode, state, pressed);
    }
    for (auto& [accel, st] : hits)
        if (m_on_key) m_on_key(accel, st);
}

void X11Shortcuts::loop() {
    int x_fd = -1;
    {
        std::lock_guard lock(m_mutex);
        x_fd = ConnectionNumber(m_display);
    }
    while (true) {
        pollfd fds[2] = {{x_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A call on another thread that waits for a reply can move key events from the socket into
        // Xlib's own queue, where poll does not see them. The 200 ms limit lets XPending find them
        // anyway.
        const int n = ::poll(fds, m_wake[0] >= 0 ? 2 : 1, 200);
        if (n < 0 && errno != EINTR) return;
        if (m_wake[0] >= 0 && (fds[1].revents & POLLIN)) return;
        std::vector<std::pair<std::string, ShortcutState>> hits;
        {
            std::lock_guard lock(m_mutex);
            while (XPending(m_display) > 0) {
                XEvent ev;
                XNextEvent(m_display, &ev);
                if (ev.type == KeyPress || ev.type == KeyRelease) {
                    auto h = lookup_locked(ev.xkey.keycode, ev.xkey.state, ev.type == KeyPress);
                    hits.insert(hits.end(), h.begin(), h.end());
                }
            }
        }
        for (auto& [accel, st] : hits) {
            // An exception leaving the thread function would end the process; caught here, it
            // costs only this one call.
            try {
                if (m_on_key) m_on_key(accel, st);
            } catch (...) {
            }
        }
    }
}

}  // namespace zav::platform::gtk
