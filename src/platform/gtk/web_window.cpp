/*
 * Wraps one GTK top-level window and its WebKit view behind calls that can come from other
 * threads. create builds both widgets and starts the page. After that, setters pass through
 * on_main and questions through query, and both touch the widgets only while the window exists. A
 * window's geometry is noted in m_kept when it is hidden and put back before it is shown again, in
 * GTK units, while callers speak physical pixels. Events and large binary answers go out to the
 * page through emit_now and send_bytes, and its drag, resize and maximize requests come in through
 * handle_page_message. on_destroyed ends it all by setting m_gone and clearing the widget pointers
 * that the other methods check.
 */
#include "platform/gtk/web_window.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/log.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/web_process/bytes_channel.h"

namespace zav::platform::gtk {
namespace {
// Serves reload_page twice: as the delay in milliseconds and, times 1000, as the threshold on the
// microsecond clock.
constexpr guint kReloadSpacingMs = 1000;


// Matches the exact lower-case names only. Anything else gives nullopt, and the caller then starts
// no resize.
std::optional<GdkWindowEdge> edge_of(std::string_view e) {
    if (e == "n") return GDK_WINDOW_EDGE_NORTH;
    if (e == "ne") return GDK_WINDOW_EDGE_NORTH_EAST;
    if (e == "e") return GDK_WINDOW_EDGE_EAST;
    if (e == "se") return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (e == "s") return GDK_WINDOW_EDGE_SOUTH;
    if (e == "sw") return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (e == "w") return GDK_WINDOW_EDGE_WEST;
    if (e == "nw") return GDK_WINDOW_EDGE_NORTH_WEST;
    return std::nullopt;
}

// GTK counts in units of its whole-number scale (GDK_SCALE); the seam speaks physical pixels.
int scale_of(GtkWidget* w) { return std::max(1, gtk_widget_get_scale_factor(w)); }

// Copies of the names for the log line: the script call ends after emit_now has returned, when its
// arguments may be gone.
struct EmitContext {
    std::string label;
    std::string event;
};

// Takes ownership of the context first, so it is freed on success and on failure alike. A failed
// event is only logged, not sent again.
void emit_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EmitContext> ctx(static_cast<EmitContext*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    if (error) {
        log_error("su kien " + ctx->event + " khong gui duoc toi " + ctx->label + ": " + error->message);
        g_error_free(error);
    }
}
}  // namespace

// Makes no widgets. That waits for build, which create calls once a shared_ptr owns the object,
// because weak_from_this and shared_from_this depend on one.
WebWindow::WebWindow(GtkApp& app, const WindowDef& def) : m_app(app), m_label(def.label) {}

WebWindow::~WebWindow() = default;

// Uses plain new because the constructor is private and std::make_shared could not reach it.
Result<std::shared_ptr<WebWindow>> WebWindow::create(GtkApp& app, const WindowDef& def) {
    std::shared_ptr<WebWindow> w(new WebWindow(app, def));
    w->build(def);
    if (!w->m_window || !w->m_view) return fail("khong tao duoc cua so " + def.label);
    return w;
}

// The order matters: build_view puts the view into the window made by build_toplevel, and the
// signals are connected before the load starts so that none of its stages is missed.
void WebWindow::build(const WindowDef& def) {
    build_toplevel(def);
    build_view(def);
    connect_signals();
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_accept_focus(win, def.accepts_focus ? TRUE : FALSE);
    // Creates the underlying GDK window even when the definition leaves the window hidden. The
    // visual has to be chosen before this point, which build_toplevel does.
    gtk_widget_realize(m_window);
    m_page_uri = std::string(kAppOrigin) + "/" + def.page;
    webkit_web_view_load_uri(m_view, m_page_uri.c_str());
    if (def.visible) {
        // Has to be set before the show, since it is the mapping of the window that takes it into
        // account.
        gtk_window_set_focus_on_map(win, def.focus ? TRUE : FALSE);
        gtk_widget_show(m_window);
    }
}

// The top-level window: title and role, decorations, size and its hints, stacking, visual, place.
void WebWindow::build_toplevel(const WindowDef& def) {
    m_resizable = def.resizable;
    m_maximizable = def.maximizable;
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_title(win, def.title.c_str());
    // Every window has the same title; the role tells them apart (window-manager rules, tests).
    gtk_window_set_role(win, def.label.c_str());
    gtk_window_set_decorated(win, def.decorations);
    gtk_window_set_deletable(win, def.closable);
    // The definition is physical; GTK counts in its own units of scale_of pixels.
    const int s = scale_of(m_window);
    // Whole-number division, held to at least 1: at scale 2 a width of 801 becomes 400, and a
    // width of 1 would become 0 but is raised to 1.
    const int width = std::max(1, def.width / s), height = std::max(1, def.height / s);
    gtk_window_set_default_size(win, width, height);
    if (!def.resizable) {
        // A fixed size sets both limits itself, so the definition's minimum is not looked at for
        // such a window.
        apply_fixed_size(width, height);
    } else if (def.min_width > 0 || def.min_height > 0) {
        GdkGeometry g{};
        // A side without a minimum stays 0 and sets no limit of its own: at scale 2 a minimum of
        // 640 by 0 becomes 320 by 0.
        g.min_width = std::max(0, def.min_width / s);
        g.min_height = std::max(0, def.min_height / s);
        set_size_hints(g, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_keep_above(win, def.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, def.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, def.skip_taskbar);
    if (def.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(m_window);
        // Without a visual that has an alpha channel the window keeps its default one.
        // app_paintable then stops GTK from painting its own background, and build_view clears
        // that of the web view; see-through areas need all three.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(m_window, rgba);
        gtk_widget_set_app_paintable(m_window, TRUE);
    }
    // A place counts only when both coordinates are given, and it wins over centring. With x alone
    // the window is centred if the definition asks for it, otherwise left to the window manager.
    if (def.x && def.y) {
        gtk_window_move(win, *def.x / s, *def.y / s);
    } else if (def.center) {
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    }
}

// The web view with the bridge (and, for frameless resizable windows, the edge script).
void WebWindow::build_view(const WindowDef& def) {
    // Scripts and message handler are put on the manager before a view exists, so the first page
    // already has them.
    m_content = webkit_user_content_manager_new();
    // A frameless window has no border to grab: resizable ones get their edges from the page.
    // The edge script goes first so that its press handler runs before the bridge's drag region.
    if (def.resizable && !def.decorations) {
        WebKitUserScript* edges = webkit_user_script_new(edge_resize_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, edges);
        webkit_user_script_unref(edges);
    }
    // Runs at document start, before the page's own scripts, and only in the top frame, so
    // embedded frames do not get the bridge.
    WebKitUserScript* script = webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, script);
    webkit_user_script_unref(script);
    // The name has to equal the detail of the signal below, "zav"; the page posts to it as
    // window.webkit.messageHandlers.zav.
    webkit_user_content_manager_register_script_message_handler(m_content, "zav");
    g_signal_connect(m_content, "script-message-received::zav", G_CALLBACK(on_script_message), this);

    // Every page is ours and of one origin, so one web process serves them all: each view after
    // the main one is created related to it instead of starting a process of its own.
    WebKitWebView* related = nullptr;
    // With no main window, or one whose view is gone, related stays null and the view is created
    // straight from the app's context.
    if (def.label != "main")
        if (auto main = std::dynamic_pointer_cast<WebWindow>(m_app.window("main")); main && main->view())
            related = main->view();
    // A related view takes its web context from the view it is related to, so only the other
    // branch passes one.
    m_view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                    "user-content-manager", m_content, "is-controlled-by-automation",
                                                    static_cast<gboolean>(m_app.automation()), nullptr)
                                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_app.context(),
                                                    "user-content-manager", m_content, "is-controlled-by-automation",
                                                    static_cast<gboolean>(m_app.automation()), nullptr));
    // The view holds the content manager from here on.
    g_object_unref(m_content);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // A wheel step scrolls at once: animated, a long list painted in software went on moving
    // for a third of a second after the wheel had stopped.
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    if (def.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
    }
    // The container takes over the new view's floating reference, so m_view is a borrowed pointer
    // that on_destroyed has to clear.
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
}

// The handlers get this as a plain pointer and hold no reference to the object.
void WebWindow::connect_signals() {
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy_signal), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_view, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_process_gone), this);
    g_signal_connect(m_view, "user-message-received", G_CALLBACK(on_user_message), this);
    // The system's page menu (reload, back, inspect) has no place in the program's windows.
    g_signal_connect(m_view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                            WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
}

// Expects GTK units, not physical pixels: set_size(800, 600) at scale 2 calls this with 400 and
// 300.
void WebWindow::apply_fixed_size(int width, int height) {
    // A fixed size through equal minimum and maximum hints: a non-resizable GtkWindow would
    // shrink to the web view's tiny natural size and ignore later size changes.
    GdkGeometry g{};
    g.min_width = g.max_width = width;
    g.min_height = g.max_height = height;
    set_size_hints(g, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// Each call replaces the earlier hints as a whole, so a limit left out of the mask is dropped. The
// copy is kept because restore_geometry has to send the same hints again with flags added.
void WebWindow::set_size_hints(const GdkGeometry& g, GdkWindowHints mask) {
    m_hints = g;
    m_hint_mask = mask;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &m_hints, m_hint_mask);
}

// Has to run before the hide, as an unmapped window is skipped. That also means a second hide in a
// row leaves the first note as it was.
void WebWindow::keep_geometry() {
    // A window that is not shown keeps what was kept or asked for before; a maximised one is
    // the window manager's to place.
    if (!gtk_widget_get_mapped(m_window) || m_maximized || gtk_window_is_maximized(GTK_WINDOW(m_window))) return;
    Geometry g;
    gtk_window_get_position(GTK_WINDOW(m_window), &g.x, &g.y);
    gtk_window_get_size(GTK_WINDOW(m_window), &g.w, &g.h);
    m_kept = g;
}

// Has to run before the show, as a mapped window is left alone.
void WebWindow::restore_geometry() {
    if (!m_kept || gtk_widget_get_mapped(m_window)) return;
    // Emptied as it is read, so one note is used for one show. From then on outer_rect asks GTK
    // again instead of answering from the note.
    const Geometry g = *std::exchange(m_kept, std::nullopt);
    // Marked as the user's place and size, which window managers neither place anew nor shrink
    // to one monitor; GTK alone would only call the place the program's.
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &m_hints,
                                  static_cast<GdkWindowHints>(m_hint_mask | GDK_HINT_USER_POS | GDK_HINT_USER_SIZE));
    gtk_window_move(GTK_WINDOW(m_window), g.x, g.y);
    gtk_window_resize(GTK_WINDOW(m_window), std::max(1, g.w), std::max(1, g.h));
    m_replace_at_map = g;
}

// The first loss, or one long after the last, is reloaded on the next turn of the main loop; one
// that follows within a second waits a full second. With losses at 5.0 s, 5.4 s and 7.0 s, the
// second is 400000 us after the first and waits 1000 ms, while the third comes 1600000 us later
// and is reloaded at once.
void WebWindow::reload_page() {
    m_reloading = true;
    const gint64 now = g_get_monotonic_time();
    const bool again_soon = m_last_loss_us != 0 && now - m_last_loss_us < gint64(kReloadSpacingMs) * 1000;
    m_last_loss_us = now;
    // Never from inside the signal: the view is still tearing down its dead process.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, again_soon ? kReloadSpacingMs : 0,
        [](gpointer data) -> gboolean {
            // The timer holds only a weak pointer, so a waiting reload does not keep the window
            // object alive, and the window may have been destroyed during the wait.
            if (auto self = static_cast<std::weak_ptr<WebWindow>*>(data)->lock(); self && !self->m_gone && self->m_view)
                webkit_web_view_load_uri(self->m_view, self->m_page_uri.c_str());
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<WebWindow>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
}

// On the main thread fn has finished by the time this returns; from another thread it may not have
// started. The check for a living window is made when fn runs, not when it is posted, so a show
// posted ahead of a destroy still works and one behind it does nothing.
void WebWindow::on_main(std::function<void(WebWindow&)> fn) {
    if (m_app.on_main_thread()) {
        if (!m_gone && m_window) fn(*this);
        return;
    }
    m_app.post([weak = weak_from_this(), fn = std::move(fn)] {
        if (auto self = weak.lock(); self && !self->m_gone && self->m_window) fn(*self);
    });
}

template <typename T>
T WebWindow::query(std::function<T(WebWindow&)> fn, T fallback) {
    // Runs fn directly, because the main thread waiting for its own loop would hold up the very
    // work it waits for.
    if (m_app.on_main_thread()) return (!m_gone && m_window) ? fn(*this) : fallback;
    // Starts as the fallback, which is what remains when the window is gone by the time the work
    // runs.
    T out = fallback;
    auto self = shared_from_this();
    m_app.call_on_main(
        [&] {
            if (!self->m_gone && self->m_window) out = fn(*self);
        },
        kMainWait);
    return out;
}

// Allows focus again, since an earlier show_without_focus leaves the setting off.
void WebWindow::show() {
    on_main([](WebWindow& w) {
        w.restore_geometry();
        gtk_window_set_focus_on_map(GTK_WINDOW(w.m_window), TRUE);
        gtk_widget_show(w.m_window);
    });
}

void WebWindow::hide() {
    on_main([](WebWindow& w) {
        w.keep_geometry();
        gtk_widget_hide(w.m_window);
    });
}

void WebWindow::set_focus() {
    on_main([](WebWindow& w) {
        // Focus only: a hidden window stays hidden.
        if (!gtk_widget_get_visible(w.m_window)) return;
        // Presenting would also show a hidden window, hence the check above.
        gtk_window_present_with_time(GTK_WINDOW(w.m_window), GDK_CURRENT_TIME);
        // Presenting activates the window; this puts the keyboard focus on the view inside it.
        gtk_widget_grab_focus(GTK_WIDGET(w.m_view));
    });
}

void WebWindow::minimize() {
    on_main([](WebWindow& w) { gtk_window_iconify(GTK_WINDOW(w.m_window)); });
}

void WebWindow::unminimize() {
    on_main([](WebWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.m_window)); });
}

// Only maximizing asks for permission. unmaximize does not, so a window that got maximized some
// other way can still be brought back.
void WebWindow::maximize() {
    on_main([](WebWindow& w) {
        if (w.m_maximizable) gtk_window_maximize(GTK_WINDOW(w.m_window));
    });
}

void WebWindow::unmaximize() {
    on_main([](WebWindow& w) { gtk_window_unmaximize(GTK_WINDOW(w.m_window)); });
}

// Restoring is tried first and needs no permission; a window that may not be maximized is
// otherwise left as it is.
void WebWindow::toggle_maximize() {
    on_main([](WebWindow& w) {
        if (w.m_maximized || gtk_window_is_maximized(GTK_WINDOW(w.m_window)))
            gtk_window_unmaximize(GTK_WINDOW(w.m_window));
        else if (w.m_maximizable)
            gtk_window_maximize(GTK_WINDOW(w.m_window));
    });
}

bool WebWindow::is_maximized() {
    return query<bool>([](WebWindow& w) { return w.m_maximized || gtk_window_is_maximized(GTK_WINDOW(w.m_window)); },
                       false);
}

// GtkWindow can be asked whether it is maximized but not whether it is iconified, so the answer is
// the tracked m_minimized.
bool WebWindow::is_minimized() {
    return query<bool>([](WebWindow& w) { return w.m_minimized; }, false);
}

// Tells whether the window is shown in GTK's sense: a minimized or fully covered one still counts
// as visible.
bool WebWindow::is_visible() {
    return query<bool>([](WebWindow& w) { return gtk_widget_get_visible(w.m_window) != FALSE; }, false);
}

// A hidden window's note is changed too, or the next restore would move it back to the old place.
// The division drops the remainder towards zero: at scale 2, -101 becomes -50.
void WebWindow::set_position(int x, int y) {
    on_main([x, y](WebWindow& w) {
        const int s = scale_of(w.m_window);
        if (w.m_kept) {
            w.m_kept->x = x / s;
            w.m_kept->y = y / s;
        }
        gtk_window_move(GTK_WINDOW(w.m_window), x / s, y / s);
    });
}

void WebWindow::set_size(int width, int height) {
    on_main([width, height](WebWindow& w) {
        const int s = scale_of(w.m_window);
        const int lw = std::max(1, width / s), lh = std::max(1, height / s);
        // The limits have to change before the resize, which the old maximum would otherwise hold
        // back.
        if (!w.m_resizable) w.apply_fixed_size(lw, lh);
        if (w.m_kept) {
            w.m_kept->w = lw;
            w.m_kept->h = lh;
        }
        gtk_window_resize(GTK_WINDOW(w.m_window), lw, lh);
    });
}

std::optional<PixelRect> WebWindow::outer_rect() {
    return query<std::optional<PixelRect>>(
        [](WebWindow& w) -> std::optional<PixelRect> {
            const int s = scale_of(w.m_window);
            // Hidden after being shown: where the next show puts it.
            Geometry g = w.m_kept.value_or(Geometry{});
            if (!w.m_kept) {
                gtk_window_get_position(GTK_WINDOW(w.m_window), &g.x, &g.y);
                gtk_window_get_size(GTK_WINDOW(w.m_window), &g.w, &g.h);
            }
            // Gives two corners, not a corner and a size: a window at 50, 40 of 400 by 300 units
            // at scale 2 answers 100, 80, 900, 680. What the division in set_position dropped does
            // not return, so x = 101 reads back as 100.
            return PixelRect{g.x * s, g.y * s, (g.x + g.w) * s, (g.y + g.h) * s};
        },
        std::nullopt);
}

// Replaces the earlier minimum: 640 by 480 at scale 2 becomes 320 by 240 units, and 0 by 0 lifts
// the limit.
void WebWindow::set_min_size(int width, int height) {
    on_main([width, height](WebWindow& w) {
        if (!w.m_resizable) return;  // a fixed size already is its own minimum
        const int s = scale_of(w.m_window);
        GdkGeometry g{};
        g.min_width = std::max(0, width / s);
        g.min_height = std::max(0, height / s);
        w.set_size_hints(g, GDK_HINT_MIN_SIZE);
    });
}

// A whole number, since GTK's scale is one; 1.0 also stands for no answer.
double WebWindow::scale_factor() {
    return query<double>([](WebWindow& w) { return static_cast<double>(scale_of(w.m_window)); }, 1.0);
}

void WebWindow::set_always_on_top(bool on) {
    on_main([on](WebWindow& w) { gtk_window_set_keep_above(GTK_WINDOW(w.m_window), on); });
}

void WebWindow::set_skip_taskbar(bool on) {
    on_main([on](WebWindow& w) {
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.m_window), on);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(w.m_window), on);
    });
}

// The setting stays off until the next show turns it on again.
void WebWindow::show_without_focus() {
    on_main([](WebWindow& w) {
        w.restore_geometry();
        gtk_window_set_focus_on_map(GTK_WINDOW(w.m_window), FALSE);
        gtk_widget_show(w.m_window);
    });
}

void WebWindow::show_at_without_focus(int x, int y) {
    on_main([x, y](WebWindow& w) {
        const int s = scale_of(w.m_window);
        // Only the place in the note changes, so the window comes back with its old size. Without
        // this, m_replace_at_map would carry the old place to the moment the window maps.
        if (w.m_kept) {
            w.m_kept->x = x / s;
            w.m_kept->y = y / s;
        }
        w.restore_geometry();
        // Needed when there is no note, for example before the first show, as restore_geometry
        // then does nothing.
        gtk_window_move(GTK_WINDOW(w.m_window), x / s, y / s);
        gtk_window_set_focus_on_map(GTK_WINDOW(w.m_window), FALSE);
        gtk_widget_show(w.m_window);
    });
}

// Compares the view's allocation with the window's, allowing 2 GTK units on each axis: a view of
// 799 by 598 fits a window of 800 by 600, one of 797 by 600 does not. Until a page is loaded the
// answer is false, even for a hidden window.
bool WebWindow::content_fitted() {
    return query<bool>(
        [](WebWindow& w) {
            if (!w.m_loaded) return false;
            // A hidden window has no allocation yet; a loaded page then counts as fitted.
            if (!gtk_widget_get_mapped(w.m_window)) return true;
            GtkAllocation win{}, view{};
            gtk_widget_get_allocation(w.m_window, &win);
            gtk_widget_get_allocation(GTK_WIDGET(w.m_view), &view);
            return win.width > 0 && std::abs(win.width - view.width) <= 2 && std::abs(win.height - view.height) <= 2;
        },
        false);
}

// The app is asked first and may refuse; destroy does not ask.
void WebWindow::close() {
    on_main([](WebWindow& w) { w.request_close(); });
}

void WebWindow::destroy() {
    on_main([](WebWindow& w) { gtk_widget_destroy(w.m_window); });
}

// Looks at the address of the moment, as a view can navigate. Before anything is loaded the
// address is null, which counts as not ours.
bool WebWindow::page_is_ours() const { return m_view && is_our_uri(webkit_web_view_get_uri(m_view)); }

// Drops the event without a word when no page of ours can take it; nothing is queued for later.
void WebWindow::emit_now(const std::string& event, const std::string& payload_json) {
    if (m_gone || !m_view || m_page_lost || !page_is_ours()) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    // The keys become variables of the script body. Passing the texts as arguments, not pasting
    // them into the script, means quotes and line breaks in them need no escaping.
    g_variant_dict_insert(&dict, "event", "s", event.c_str());
    g_variant_dict_insert(&dict, "payload", "s", payload_json.c_str());
    GVariant* args = g_variant_dict_end(&dict);
    webkit_web_view_call_async_javascript_function(m_view, emit_function_body(), -1, args, nullptr, nullptr, nullptr,
                                                   emit_done, new EmitContext{m_label, event});
}

// Copies the bytes into a memory file, seals it and sends it with its token. The sealing has to
// follow the last write, because F_SEAL_WRITE refuses further ones. Empty bytes skip the loop and
// go out as a file of size 0.
bool WebWindow::send_bytes(std::uint64_t token, const std::string& bytes) {
    if (m_gone || !m_view || m_page_lost || !m_bytes_ready || !page_is_ours()) return false;
    const int fd = memfd_create("zav-ipc-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    // write may take fewer bytes than offered, so done moves on by what it took. An interrupted
    // call is repeated; a result of 0 counts as failure, which keeps the loop from spinning.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    // The web process reads a file that can no longer change under it.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // owns fd from here on
    // The type has to match the "(tt)" that on_message checks, and the size has to be the file's
    // exact length: read_buffer compares the two and the page gets null when they differ.
    GVariant* params = g_variant_new("(tt)", static_cast<guint64>(token), static_cast<guint64>(bytes.size()));
    webkit_web_view_send_message_to_page(m_view, webkit_user_message_new_with_fd_list(kBytesMessage, params, fds),
                                         nullptr, nullptr, nullptr);
    // The message holds its own reference to the list, so the descriptor stays open for the
    // sending.
    g_object_unref(fds);
    // Means the message was handed to WebKit, not that the page has taken the bytes.
    return true;
}

// Malformed text raises no exception here: the parser gives a discarded value, which is not an
// object and is ignored.
void WebWindow::handle_page_message(const std::string& json_text) {
    const Json msg = Json::parse(json_text, nullptr, false);
    if (!msg.is_object() || !msg.contains("op") || !msg["op"].is_string()) return;
    const std::string op = msg["op"].get<std::string>();
    GtkWindow* win = GTK_WINDOW(m_window);
    // Handled before the press check, as it needs no held button.
    if (op == "maximize") {
        toggle_maximize();
        return;
    }
    // Drags continue the press that started them; without a held button there is nothing to do.
    if (!m_press || !gtk_widget_get_mapped(m_window)) return;
    // Copied because the reset below empties the optional before the values are used.
    const Press p = *m_press;
    if (op == "drag") {
        // One press starts at most one drag; a second message for the same press finds nothing to
        // continue.
        m_press.reset();
        // Button, root position and time are those of the original press, which the window manager
        // needs to take over the pointer from it.
        gtk_window_begin_move_drag(win, static_cast<gint>(p.button), static_cast<gint>(p.x_root),
                                   static_cast<gint>(p.y_root), p.time);
    } else if (op == "resize" && m_resizable && !gtk_window_is_maximized(win) && msg.contains("edge") && msg["edge"].is_string()) {
        // An unknown edge leaves the press in place, so a later message with a valid one can still
        // use it.
        if (auto edge = edge_of(msg["edge"].get<std::string>())) {
            m_press.reset();
            gtk_window_begin_resize_drag(win, *edge, static_cast<gint>(p.button), static_cast<gint>(p.x_root),
                                         static_cast<gint>(p.y_root), p.time);
        }
    }
}

// Destroys the window unless the app refuses.
void WebWindow::request_close() {
    if (m_gone || !m_window) return;
    const bool refused = m_app.send_window_event(WindowEvent::Kind::CloseRequested, m_label);
    // Checked a second time because whoever handled the event may already have destroyed the
    // window.
    if (!refused && !m_gone && m_window) gtk_widget_destroy(m_window);
}

// The order matters: m_gone and the pointers are settled before the app is told, so calls it makes
// from there find the window gone. keep holds the object until the end, even if the app lets go of
// its own reference in window_destroyed.
void WebWindow::on_destroyed() {
    auto keep = shared_from_this();
    m_gone = true;
    // Stops page messages from reaching this object, whose address the handler carries; it has to
    // come before the pointer is cleared.
    if (m_content) g_signal_handlers_disconnect_by_data(m_content, this);
    m_content = nullptr;
    m_view = nullptr;
    m_window = nullptr;
    m_app.window_destroyed(m_label);
}

// ------------------------------------------------------------------------------- signals

}  // namespace zav::platform::gtk
