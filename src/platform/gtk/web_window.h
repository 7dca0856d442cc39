#pragma once
// One top-level GTK window holding one web view. Every member may be called from any thread:
// setters run on the main loop (at once on the main thread, else posted in call order), queries
// wait for it at most kMainWait and answer a default when it does not come.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/framework.h"
#include "platform/gtk/web_process/our_origin.h"

namespace zav::platform::gtk {

class GtkApp;

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
public:
    // Main thread. Creates the window and its web view and starts loading the page.
    static Result<std::shared_ptr<WebWindow>> create(GtkApp& app, const WindowDef& def);
    ~WebWindow() override;

    std::string label() const override { return m_label; }
    void show() override;
    void hide() override;
    void set_focus() override;
    void minimize() override;
    void unminimize() override;
    void maximize() override;
    void unmaximize() override;
    void toggle_maximize() override;
    bool is_maximized() override;
    bool is_minimized() override;
    bool is_visible() override;
    void set_position(int x, int y) override;
    void set_size(int width, int height) override;
    std::optional<PixelRect> outer_rect() override;
    void set_min_size(int width, int height) override;
    double scale_factor() override;
    void set_always_on_top(bool on) override;
    void set_skip_taskbar(bool on) override;
    void show_without_focus() override;
    void show_at_without_focus(int x, int y) override;
    void set_capture_excluded(bool on) override { m_capture_excluded = on; }
    bool capture_excluded() override { return m_capture_excluded; }
    bool content_fitted() override;
    void close() override;
    void destroy() override;

    // Main thread.
    WebKitWebView* view() const { return m_view; }
    GtkWindow* gtk_window() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }
    // The page's current address is one of ours (app://localhost/...).
    bool page_is_ours() const;
    void emit_now(const std::string& event, const std::string& payload_json);
    // Sends bytes to the page as one message with a memory file, for the bridge to take under
    // `token`; false when the page's web process cannot take them that way (nothing was sent).
    bool send_bytes(std::uint64_t token, const std::string& bytes);
    void handle_page_message(const std::string& json_text);

private:
    WebWindow(GtkApp& app, const WindowDef& def);
    // Builds the window, then its view, wires both, loads the page and shows it if asked.
    void build(const WindowDef& def);
    void build_toplevel(const WindowDef& def);
    void build_view(const WindowDef& def);
    void connect_signals();
    void request_close();
    void on_destroyed();
    void apply_fixed_size(int width, int height);
    // The window's geometry hints, kept so that a restore can add to them.
    void set_size_hints(const GdkGeometry& g, GdkWindowHints mask);
    // Notes the place and size of a shown window before it is hidden, and puts them back before
    // it is shown again: GTK forgets the position at unmap, and the window manager would place
    // (and, on a smaller monitor, shrink) it anew.
    void keep_geometry();
    void restore_geometry();
    // Loads the window's own page again after its web process died; a page that keeps taking
    // its process down is reloaded at most once per kReloadSpacing.
    void reload_page();
    // Runs fn on the main loop (posted from other threads); nothing once the window is gone.
    void on_main(std::function<void(WebWindow&)> fn);
    template <typename T>
    T query(std::function<T(WebWindow&)> fn, T fallback);

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy_signal(GtkWidget*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* ev, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* ev, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);
    static void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);

    GtkApp& m_app;
    const std::string m_label;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    bool m_resizable = true;
    bool m_maximizable = true;
    std::atomic<bool> m_capture_excluded{false};
    std::atomic<bool> m_gone{false};
    bool m_loaded = false;
    std::string m_page_uri;
    // The web process died and the reload's new page is not committed yet: nothing can reach
    // the page, so events are not sent.
    bool m_page_lost = false;
    // The page's web process runs the bytes extension and said so (see bytes_channel.h).
    bool m_bytes_ready = false;
    // A reload after a lost process is under way; its end is reported as PageReloaded.
    bool m_reloading = false;
    gint64 m_last_loss_us = 0;
    // The geometry of a hidden window, in GTK units, while it is hidden (see keep_geometry).
    struct Geometry {
        int x = 0, y = 0, w = 0, h = 0;
    };
    std::optional<Geometry> m_kept;
    // The place a restored window asks for once more when it has mapped.
    std::optional<Geometry> m_replace_at_map;
    GdkGeometry m_hints{};
    GdkWindowHints m_hint_mask = GdkWindowHints(0);
    bool m_maximized = false;
    bool m_minimized = false;
    int m_last_x = 0, m_last_y = 0, m_last_w = 0, m_last_h = 0;
    // The button press that a page's start-dragging call continues; cleared on release.
    struct Press {
        guint button = 0;
        gdouble x_root = 0, y_root = 0;
        guint32 time = 0;
    };
    std::optional<Press> m_press;
};

}  // namespace zav::platform::gtk
