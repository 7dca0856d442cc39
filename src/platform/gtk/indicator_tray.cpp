#include "platform/gtk/indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "base/atomic_file.h"

// Without an indicator host on the session bus the library falls back to a GTK status icon in
// an XEmbed tray (i3bar, trayer, stalonetray), whose left click it turns into the menu. Our own
// kind of indicator keeps that fallback and gives its left click back: released, it is the
// icon's click; the right click still opens the menu.
struct ZavIndicator {
    AppIndicator parent;
};
struct ZavIndicatorClass {
    AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(ZavIndicator, zav_indicator, APP_INDICATOR_TYPE)

namespace {

GtkStatusIcon* (*library_fallback)(AppIndicator*) = nullptr;

// A left press is held back, so that the status icon neither "activates" (the library's menu)
// nor grabs the pointer; its release is the click.
gboolean on_status_icon_press(GtkStatusIcon*, GdkEventButton* event, gpointer) {
    return event->button == GDK_BUTTON_PRIMARY;
}

gboolean on_status_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer indicator) {
    auto* tray = static_cast<zav::platform::gtk::IndicatorTray*>(g_object_get_data(G_OBJECT(indicator), "zav-tray"));
    if (tray && event->button == GDK_BUTTON_PRIMARY) tray->clicked();
    return FALSE;
}

GtkStatusIcon* fallback_with_click(AppIndicator* indicator) {
    GtkStatusIcon* icon = library_fallback ? library_fallback(indicator) : nullptr;
    if (!icon) return icon;
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_status_icon_press), nullptr);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_status_icon_release), indicator);
    return icon;
}

}  // namespace

static void zav_indicator_class_init(ZavIndicatorClass* klass) {
    AppIndicatorClass* base = APP_INDICATOR_CLASS(klass);
    library_fallback = base->fallback;
    base->fallback = fallback_with_click;
}

static void zav_indicator_init(ZavIndicator*) {}

namespace zav::platform::gtk {

void IndicatorTray::clicked() {
    if (m_on_click) m_on_click();
}

IndicatorTray::IndicatorTray(std::shared_ptr<MainQueue> queue, std::string identifier, std::filesystem::path icon_dir)
    : m_queue(std::move(queue)), m_identifier(std::move(identifier)), m_icon_dir(std::move(icon_dir)) {}

IndicatorTray::~IndicatorTray() {
    if (!m_indicator) return;
    g_object_set_data(G_OBJECT(m_indicator), "zav-tray", nullptr);
    g_object_unref(m_indicator);
}

Status IndicatorTray::on_main(std::function<Status()> fn) {
    Status result = fail("vong lap chinh khong tra loi");
    if (!m_queue->call([&] { result = fn(); }, kMainWait)) return fail("vong lap chinh khong tra loi");
    return result;
}

void IndicatorTray::set_handlers(std::function<void(const std::string& id)> on_menu, std::function<void()> on_click) {
    m_queue->call(
        [&] {
            m_on_menu = std::move(on_menu);
            m_on_click = std::move(on_click);
        },
        kMainWait);
}

void IndicatorTray::on_item(GtkWidget* item, void* self) {
    auto* tray = static_cast<IndicatorTray*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "zav-id"));
    if (id && tray->m_on_menu) tray->m_on_menu(id);
}

Status IndicatorTray::build_menu(const std::vector<TrayItem>& items) {
    GtkWidget* menu = gtk_menu_new();
    if (!menu) return fail("khong tao duoc menu khay");
    for (const auto& it : items) {
        GtkWidget* entry = it.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(it.text.c_str());
        if (!entry) {
            gtk_widget_destroy(menu);
            return fail("khong tao duoc muc menu khay " + it.id);
        }
        if (!it.id.empty()) {
            g_object_set_data_full(G_OBJECT(entry), "zav-id", g_strdup(it.id.c_str()), g_free);
            g_signal_connect(entry, "activate", G_CALLBACK(on_item), this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(m_indicator, GTK_MENU(menu));
    return {};
}

Status IndicatorTray::create(std::string tooltip, std::string icon_png, std::vector<TrayItem> menu) {
    return on_main([&]() -> Status {
        if (m_indicator) return fail("khay da duoc tao");
        // The icon goes by its absolute file path: the library's icon-theme-path handling reads
        // past the end of GTK's search-path array.
        std::string icon_file;
        if (!icon_png.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(m_icon_dir, ec);
            icon_file = (m_icon_dir / (m_identifier + "-tray.png")).string();
            if (!write_file_atomically(icon_file, {}, icon_png, Durability::None)) icon_file.clear();
        }
        // What app_indicator_new does, for our own kind of indicator.
        m_indicator = APP_INDICATOR(g_object_new(zav_indicator_get_type(), "id", (m_identifier + "-main").c_str(),
                                                 "category", "ApplicationStatus", "icon-name", icon_file.c_str(), nullptr));
        if (!m_indicator) return fail("khong tao duoc bieu tuong khay");
        g_object_set_data(G_OBJECT(m_indicator), "zav-tray", this);
        if (!icon_file.empty()) app_indicator_set_icon_full(m_indicator, icon_file.c_str(), tooltip.c_str());
        app_indicator_set_title(m_indicator, tooltip.c_str());
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
        return build_menu(menu);
    });
}

Status IndicatorTray::set_menu(std::vector<TrayItem> menu) {
    return on_main([&]() -> Status {
        if (!m_indicator) return fail("khay chua duoc tao");
        return build_menu(menu);
    });
}

Status IndicatorTray::set_tooltip(std::string tooltip) {
    return on_main([&]() -> Status {
        if (!m_indicator) return fail("khay chua duoc tao");
        app_indicator_set_title(m_indicator, tooltip.c_str());
        return {};
    });
}

}  // namespace zav::platform::gtk
