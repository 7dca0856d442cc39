#pragma once
// The tray icon through libayatana-appindicator (StatusNotifierItem), or its GTK status icon in
// an XEmbed tray when no indicator host is on the session bus. Without any tray the icon simply
// stays unseen; that is not an error. Every member may be called from any thread; the work runs
// on the main loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework.h"
#include "platform/gtk/main_queue.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace zav::platform::gtk {

class IndicatorTray final : public Tray {
public:
    // icon_dir: a private folder where the icon PNG is written for the indicator to load.
    IndicatorTray(std::shared_ptr<MainQueue> queue, std::string identifier, std::filesystem::path icon_dir);
    ~IndicatorTray() override;

    Status create(std::string tooltip, std::string icon_png, std::vector<TrayItem> menu) override;
    Status set_menu(std::vector<TrayItem> menu) override;
    Status set_tooltip(std::string tooltip) override;
    void set_handlers(std::function<void(const std::string& id)> on_menu, std::function<void()> on_click) override;
    // A left click released on the XEmbed icon. Main thread.
    void clicked();

private:
    Status on_main(std::function<Status()> fn);
    Status build_menu(const std::vector<TrayItem>& items);
    static void on_item(GtkWidget* item, void* self);

    std::shared_ptr<MainQueue> m_queue;
    std::string m_identifier;
    std::filesystem::path m_icon_dir;
    AppIndicator* m_indicator = nullptr;  // main thread
    std::function<void(const std::string& id)> m_on_menu;  // main thread
    std::function<void()> m_on_click;
};

}  // namespace zav::platform::gtk
