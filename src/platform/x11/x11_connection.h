#pragma once
// Xlib connections of the program's own (desktop queries, grabs, overlay windows) and the
// error handler that records their protocol errors instead of ending the process.
// Any thread; each Display* is used by one thread at a time (its owner, or under a mutex).
#include "platform/x11/x11_headers.h"

#include <memory>
#include <string>

namespace zav::platform::x11 {

struct DisplayCloser {
    void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection (nullptr name: $DISPLAY) and registers it with the error recorder.
// Null when the display cannot be opened.
DisplayPtr open_display(const char* name);

// Collects the protocol errors of one of our connections between construction and take().
// Errors of connections that are not ours go to the handler that was installed before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Syncs with the server and answers the first error code seen since construction (0: none).
    int take();

private:
    Display* m_display;
};

// The X error text in the program's "message (0x%08X)" form.
std::string x_error_text(Display* d, int code);

// Interns an atom (created when missing).
Atom atom(Display* d, const char* name);

}  // namespace zav::platform::x11
