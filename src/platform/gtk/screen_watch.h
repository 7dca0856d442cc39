#pragma once
// Changes of the monitor layout (an output turned on or off, moved, resized), heard as the RandR
// events that reach GDK's own connection. GDK's monitor list, and with it its monitors-changed
// signal, can miss such a change (on an Xorg desk it held one monitor where XRandR listed two);
// the events themselves always come.
#include <functional>

namespace zav::platform::gtk {

// Calls on_change on the main thread for every RandR screen or output event, several for one
// change. Main thread, once, after gtk_init; nothing happens on a display without RandR.
void watch_screen_layout(std::function<void()> on_change);

}  // namespace zav::platform::gtk
