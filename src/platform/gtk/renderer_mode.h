#pragma once
// How WebKit draws the pages on this display, chosen once at start before any web view exists.
// Main thread, after gtk_init and before the web context is made.
namespace zav::platform::gtk {

inline constexpr const char* kDmabufRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Without a compositing manager WebKit's DMA-BUF renderer leaves stale areas wherever another
// window was over a page; such a display gets the renderer that draws into the window itself,
// while a composited one keeps the GPU path. A value the user set in the environment wins.
void choose_web_renderer();

}  // namespace zav::platform::gtk
