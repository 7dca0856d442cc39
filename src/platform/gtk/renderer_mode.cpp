#include "platform/gtk/renderer_mode.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace zav::platform::gtk {

void choose_web_renderer() {
    if (std::getenv(kDmabufRendererVariable)) return;
    GdkScreen* screen = gdk_screen_get_default();
    // On X11 this asks whether some client owns the _NET_WM_CM_S<screen> selection.
    if (!screen || gdk_screen_is_composited(screen)) return;
    // Read by WebKit when it first draws, and inherited by its own processes.
    setenv(kDmabufRendererVariable, "1", 0);
}

}  // namespace zav::platform::gtk
