#include "platform/x11/x11_connection.h"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace zav::platform::x11 {
namespace {

constexpr int kOpenTries = 10;
constexpr std::chrono::milliseconds kOpenRetry{20};

struct Registry {
    std::mutex mutex;
    // First error code per connection while a trap is open; -1 when no trap is open.
    std::map<Display*, int> errors;
    XErrorHandler previous = nullptr;
};

// Never destroyed: connections may be closed by other static objects during exit.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// The connection this thread is closing, if any.
thread_local Display* t_closing = nullptr;

int record_error(Display* d, XErrorEvent* e) {
    if (d == t_closing) return 0;
    auto& r = registry();
    XErrorHandler previous;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.errors.find(d);
        if (it != r.errors.end()) {
            // Our own connection: remember the first error; an error outside a trap (a window
            // that vanished between two calls) is dropped rather than ending the process.
            if (it->second == 0) it->second = e->error_code;
            return 0;
        }
        previous = r.previous;
    }
    return previous ? previous(d, e) : 0;
}

void install_handler_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XErrorHandler prev = XSetErrorHandler(record_error);
        std::lock_guard lock(registry().mutex);
        registry().previous = prev == record_error ? nullptr : prev;
    });
}

}  // namespace

void DisplayCloser::operator()(Display* d) const {
    if (!d) return;
    // Unregistered before it is freed, so that a new connection that gets the same address is
    // never unregistered by mistake; errors flushed out while closing are dropped.
    {
        std::lock_guard lock(registry().mutex);
        registry().errors.erase(d);
    }
    t_closing = d;
    XCloseDisplay(d);
    t_closing = nullptr;
}

DisplayPtr open_display(const char* name) {
    install_handler_once();
    // A busy server can refuse a connection for a moment (its listen queue is full), so a failed
    // open is tried again a few times before it counts.
    Display* d = nullptr;
    for (int i = 0; i < kOpenTries && !d; ++i) {
        if (i) std::this_thread::sleep_for(kOpenRetry);
        d = XOpenDisplay(name);
    }
    if (!d) return nullptr;
    std::lock_guard lock(registry().mutex);
    registry().errors[d] = 0;
    return DisplayPtr(d);
}

ErrorTrap::ErrorTrap(Display* d) : m_display(d) {
    XSync(d, False);
    std::lock_guard lock(registry().mutex);
    // Only our own connections are trapped; another toolkit's keep their own handling.
    if (auto it = registry().errors.find(d); it != registry().errors.end()) it->second = 0;
}

ErrorTrap::~ErrorTrap() { take(); }

int ErrorTrap::take() {
    XSync(m_display, False);
    std::lock_guard lock(registry().mutex);
    auto it = registry().errors.find(m_display);
    if (it == registry().errors.end()) return 0;
    const int code = it->second;
    it->second = 0;
    return code;
}

std::string x_error_text(Display* d, int code) {
    char text[256] = {0};
    XGetErrorText(d, code, text, sizeof text);
    if (!text[0]) return fmt::format("0x{:08X}", unsigned(code));
    return fmt::format("{} (0x{:08X})", text, unsigned(code));
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace zav::platform::x11
