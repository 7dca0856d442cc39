// Chooses the process's desktop once: the synthetic one in test mode (which still asks the X11
// desktop about the program's own real windows), the X11 one otherwise.
#include "base/test_mode.h"
#include "capture/synthetic_desktop.h"
#include "platform/desktop.h"

namespace zav::platform {

// Never destroyed: capture, recording and border threads may still use it while the process
// exits.
Desktop& desktop() {
    static Desktop* const instance =
        (test_mode() ? make_synthetic_desktop(make_x11_desktop()) : make_x11_desktop()).release();
    return *instance;
}

}  // namespace zav::platform
