#include "config/context.h"

#include "config/assets.h"

namespace zav {

// Every page the framework serves carries this policy. The program's IPC channel is the scheme
// "ipc:" and thumbnails come from the scheme "shot:"; loopback http origins such as
// "http://shot.localhost" are never admitted, since on Linux they would reach real servers.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; connect-src 'self' ipc:; script-src 'self'; "
    "img-src 'self' shot: data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "object-src 'none'; frame-src 'none'";

namespace {

platform::WindowDef main_window() {
    platform::WindowDef w;
    w.label = "main";
    w.page = "index.html";
    w.title = "ZAV Duza";
    w.width = 1080;
    w.height = 760;
    w.min_width = 820;
    w.min_height = 560;
    w.center = true;
    w.resizable = true;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.decorations = false;
    w.visible = false;
    w.focus = false;
    w.always_on_top = false;
    w.skip_taskbar = false;
    w.shadow = true;
    w.transparent = false;
    w.create_at_start = true;
    return w;
}

platform::WindowDef bar_window() {
    platform::WindowDef w;
    w.label = "bar";
    w.page = "bar.html";
    w.title = "ZAV Duza";
    w.width = 420;
    w.height = 56;
    w.center = false;
    w.resizable = false;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.decorations = false;
    w.visible = false;
    w.focus = false;
    w.accepts_focus = false;
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.shadow = true;
    w.transparent = false;
    // The main window's first show creates it later.
    w.create_at_start = false;
    return w;
}

}  // namespace

std::string_view content_security_policy() { return kContentSecurityPolicy; }

Result<platform::AppConfig> generate_context() {
    platform::AppConfig c;
    c.product_name = "ZAV Duza";
    c.version = "0.1.1";
    c.identifier = "vn.zav.shot";
    c.csp = kContentSecurityPolicy;
    c.windows = {main_window(), bar_window()};
    c.find_asset = [](std::string_view path) { return find_asset(path); };
    auto icon = find_asset("/icon.png");
    if (!icon) return fail("thieu tai nguyen /icon.png");
    c.icon_png = std::move(icon->bytes);
    return c;
}

}  // namespace zav
