#include "platform/gtk/screen_watch.h"

#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace zav::platform::gtk {
namespace {

struct Watch {
    int event_base = 0;
    std::function<void()> on_change;
};

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    const auto* watch = static_cast<Watch*>(data);
    const int type = static_cast<XEvent*>(xevent)->type - watch->event_base;
    if (type == RRScreenChangeNotify || type == RRNotify) watch->on_change();
    return GDK_FILTER_CONTINUE;  // GDK keeps its own use of the event
}

}  // namespace

void watch_screen_layout(std::function<void()> on_change) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(x, &event_base, &error_base)) return;
    // One selection per connection and window: GDK's own (screen, CRTC, output property) and
    // the output changes this watch also wants.
    XRRSelectInput(x, DefaultRootWindow(x),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                       RROutputPropertyNotifyMask);
    // Lives as long as the process, as the filter does.
    gdk_window_add_filter(nullptr, on_x_event, new Watch{event_base, std::move(on_change)});
}

}  // namespace zav::platform::gtk
