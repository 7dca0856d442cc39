// The GTK and WebKit signal handlers of a web window: each turns a signal into the window's
// own state or into the framework's window events. Main thread.
#include "platform/gtk/web_window.h"

#include "base/log.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/web_process/bytes_channel.h"

namespace zav::platform::gtk {

// TRUE stops GTK's default handling of the signal, which would destroy the window at once even
// when request_close() leaves it open.
gboolean WebWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebWindow*>(self)->request_close();
    return TRUE;  // the handler above destroys the window itself when the close is not refused
}

void WebWindow::on_destroy_signal(GtkWidget*, gpointer self) { static_cast<WebWindow*>(self)->on_destroyed(); }

// new_window_state is the full state after the change, so both flags are worked out afresh at each
// event; a maximized window that is then iconified has both set.
gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    w->m_maximized = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    w->m_minimized = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    w->m_app.send_window_event(WindowEvent::Kind::Focused, w->m_label);
    return FALSE;
}

// A configure event reports position and size together, so comparing with the last values tells
// which of them changed. An event that repeats all four sends nothing, and one that changes both
// sends Moved and then Resized.
gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    const bool moved = ev->x != w->m_last_x || ev->y != w->m_last_y;
    const bool resized = ev->width != w->m_last_w || ev->height != w->m_last_h;
    w->m_last_x = ev->x;
    w->m_last_y = ev->y;
    w->m_last_w = ev->width;
    w->m_last_h = ev->height;
    // The label is copied and the app reference taken before anything is sent, so the second send
    // does not touch w even if a handler of the first has destroyed the window.
    const std::string label = w->m_label;
    GtkApp& app = w->m_app;
    if (moved) app.send_window_event(WindowEvent::Kind::Moved, label);
    if (resized) app.send_window_event(WindowEvent::Kind::Resized, label);
    return FALSE;
}

// std::exchange empties the stored place while reading it, so one request moves the window once
// and a later map leaves it where it is.
gboolean WebWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    // Some window managers (xfwm4) still push a window that is given its place onto one
    // monitor as it maps; asked again once mapped, they leave it where it was.
    if (auto p = std::exchange(w->m_replace_at_map, std::nullopt)) gtk_window_move(GTK_WINDOW(w->m_window), p->x, p->y);
    return FALSE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* ev, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    // GDK reports a double click as an extra GDK_2BUTTON_PRESS after the ordinary presses; the
    // test keeps those extra events from replacing the stored press.
    if (ev->type == GDK_BUTTON_PRESS) w->m_press = Press{ev->button, ev->x_root, ev->y_root, ev->time};
    return FALSE;
}

// The release of any button forgets the press, whichever button made it: press 1, press 3, release
// 3 leaves nothing stored although 1 is still down.
gboolean WebWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
    static_cast<WebWindow*>(self)->m_press.reset();
    return FALSE;
}

// TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's default.
// Requests for a new window are refused whatever their address, navigations only when the address
// fails the test below, and response decisions fall through to the default.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    if (t == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(d);
        return TRUE;
    }
    if (t == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(req);
        // The driver opens its extra views on about:blank before it navigates them.
        const bool blank = w->m_app.automation() && uri && std::string_view(uri) == "about:blank";
        if (!is_our_uri(uri) && !blank) {
            log_error("cua so " + w->m_label + ": tu choi dieu huong toi " + std::string(uri ? uri : ""));
            webkit_policy_decision_ignore(d);
            return TRUE;
        }
    }
    return FALSE;
}

// A null widget tells WebKit that no view is made for the page's request to open one.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// m_page_lost is cleared at commit, when the new page replaces the old, and the rest waits for the
// end of the load. WebKit emits FINISHED after a failed load too, so m_loaded means that a load
// has ended. PageReloaded is sent once for each time m_reloading was set, so an ordinary first
// load sends none.
void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    if (ev == WEBKIT_LOAD_COMMITTED) w->m_page_lost = false;
    if (ev != WEBKIT_LOAD_FINISHED) return;
    w->m_loaded = true;
    if (std::exchange(w->m_reloading, false)) w->m_app.send_window_event(WindowEvent::Kind::PageReloaded, w->m_label);
}

// This destroys the widget directly and does not go through request_close(), unlike
// on_delete_event.
void WebWindow::on_view_close(WebKitWebView*, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    if (w->m_window) gtk_widget_destroy(w->m_window);
}

void WebWindow::on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "bi loi"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "het bo nho"
                                                                          : "bi dung";
    log_error("cua so " + w->m_label + ": tien trinh trang " + why);
    // Both flags are changed before PageLost is sent, so its handlers see the lost state.
    // m_page_lost then holds until on_load_changed sees a load commit.
    w->m_page_lost = true;
    // The next process says again whether it runs the extension.
    w->m_bytes_ready = false;
    w->m_app.send_window_event(WindowEvent::Kind::PageLost, w->m_label);
    w->reload_page();
}

gboolean WebWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    // FALSE leaves messages of other names unhandled here; g_strcmp0 also accepts a null name.
    if (g_strcmp0(webkit_user_message_get_name(message), kBytesReadyMessage) != 0) return FALSE;
    w->m_bytes_ready = true;
    return TRUE;
}

void WebWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    if (w->m_gone || !w->page_is_ours()) return;
    JSCValue* value = webkit_javascript_result_get_js_value(r);
    // Only strings go on: the page has to send its JSON already serialized, and an object is
    // dropped, not converted.
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    // The text is copied so that the buffer from JSC, which the caller must free, is released
    // before handle_page_message() runs and cannot leak if that throws.
    const std::string json(text ? text : "");
    g_free(text);
    w->handle_page_message(json);
}

}  // namespace zav::platform::gtk
