#include "library/editor_window.h"

#include <algorithm>
#include <cmath>

#include "base/test_mode.h"
#include "library/editor_sessions.h"
#include "platform/desktop.h"
#include "shell/window_events.h"

namespace zav {
namespace {

// Room around the image for the editor's title bar, tool bar and margins.
constexpr double kExtraWidth = 60;
constexpr double kExtraHeight = 170;
constexpr double kFloorWidth = 980;
constexpr double kFloorHeight = 560;
constexpr double kCapWidth = 0.9;
constexpr double kCapHeight = 0.88;

// A logical extent at the monitor's scale, as whole physical pixels.
int physical(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

}  // namespace

Result<EditorGeometry> editor_geometry(const std::vector<MonitorInfo>& monitors, const Rect& image_rect) {
    const auto monitor = monitor_for_rect(monitors, image_rect);
    if (!monitor) return fail("man hinh");
    double s = monitor->scale;
    // A broken scale would divide by zero or flip the window; such a monitor is taken as 1:1.
    if (!std::isfinite(s) || s <= 0) s = 1.0;
    const Rect& m = monitor->rect;
    const double mw = static_cast<double>(m.width()) / s;
    const double mh = static_cast<double>(m.height()) / s;
    EditorGeometry g;
    g.width = std::clamp(static_cast<double>(image_rect.width()) / s + kExtraWidth, kFloorWidth,
                         std::max(kCapWidth * mw, kFloorWidth));
    g.height = std::clamp(static_cast<double>(image_rect.height()) / s + kExtraHeight, kFloorHeight,
                          std::max(kCapHeight * mh, kFloorHeight));
    g.x = m.left / s + (mw - g.width) / 2;
    g.y = m.top / s + (mh - g.height) / 2;
    g.scale = s;
    return g;
}

platform::WindowDef editor_window_def(const std::string& label, const EditorGeometry& geometry, bool offscreen) {
    platform::WindowDef def;
    def.label = label;
    def.page = kEditorPage;
    def.title = "ZAV Duza";
    const double s = std::isfinite(geometry.scale) && geometry.scale > 0 ? geometry.scale : 1.0;
    def.width = physical(geometry.width, s);
    def.height = physical(geometry.height, s);
    def.min_width = physical(kEditorMinWidth, s);
    def.min_height = physical(kEditorMinHeight, s);
    def.x = offscreen ? kOffscreenPos : physical(geometry.x, s);
    def.y = offscreen ? kOffscreenPos : physical(geometry.y, s);
    def.decorations = false;  // the page draws its own title bar
    def.visible = false;      // the page shows it through ed_ready once it has its pixels
    def.focus = !offscreen;
    def.skip_taskbar = offscreen;
    def.create_at_start = false;
    return def;
}

Status open_editor_on(platform::Framework& fw, ImagePtr image, std::optional<LibraryItem> item,
                      const std::vector<MonitorInfo>& monitors, bool offscreen) {
    // The value is spent even when the open fails, so no label is ever reused.
    const std::string label = next_editor_label();
    if (!image) return fail("du lieu anh sai");
    auto geometry = editor_geometry(monitors, image->rect());
    if (!geometry) return fail(geometry.error());
    const platform::WindowDef def = editor_window_def(label, *geometry, offscreen);
    store_editor_session(EditorSession{label, std::move(image), std::move(item)});
    auto window = fw.create_window(def);
    if (!window) {
        erase_editor_session(label);
        return fail(window.error());
    }
    return {};
}

Status open_editor(platform::Framework& fw, ImagePtr image, std::optional<LibraryItem> item) {
    return open_editor_on(fw, std::move(image), std::move(item), list_monitors(), test_mode());
}

void ready_editor_window(platform::Framework& fw, std::string_view label, bool offscreen) {
    if (offscreen) {
        platform::show_offscreen(label);
        return;
    }
    auto window = fw.window(label);
    if (!window) return;
    window->show();
    window->set_focus();
}

Json editor_info(std::string_view label) {
    auto item = editor_session_item(label);
    return Json{{"item", item ? item_info_json(*item) : Json(nullptr)}};
}

void set_editor_dirty(const std::string& label, bool on) {
    if (on)
        add_dirty_editor(label);
    else
        remove_dirty_editor(label);
}

void close_editor_window(platform::Framework& fw, std::string_view label) {
    if (auto window = fw.window(label)) window->destroy();
}

}  // namespace zav
