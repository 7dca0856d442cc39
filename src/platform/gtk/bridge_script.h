#pragma once
// The page bridge: the user script injected at document start into every page, which publishes
// window.__ZAV__ (its API is described in platform/framework.h), and the script body that
// delivers one event to it.
namespace zav::platform::gtk {

// The user script. It talks to the native side only through fetch to ipc://localhost/<command>
// and through the script message handler "zav" (window moves, resizes, maximise).
const char* bridge_script();

// Added before the bridge in resizable frameless windows: a press within a few pixels of the
// page's edge starts the native resize drag of that edge, and the pointer shows it.
const char* edge_resize_script();

// Body of the function that webkit_web_view_call_async_javascript_function runs for an event;
// it receives the arguments `event` (the name) and `payload` (the JSON text).
const char* emit_function_body();

}  // namespace zav::platform::gtk
