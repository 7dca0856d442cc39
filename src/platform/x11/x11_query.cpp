// Monitors, top-level windows and frame rectangles of an X11 desktop.
#include "platform/x11/x11_headers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"

namespace zav::platform::x11 {
namespace {

// A 32-bit-format property as longs (Xlib's representation); empty when missing.
std::vector<unsigned long> cardinals(Display* d, Window w, const char* name, Atom type = AnyPropertyType) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, atom(d, name), 0, 1 << 16, False, type, &actual, &format, &n, &rest, &data) == Success &&
        data && format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        out.assign(longs, longs + n);
    }
    if (data) XFree(data);
    return out;
}

bool has_atom(const std::vector<unsigned long>& list, Atom a) {
    for (auto v : list)
        if (v == a) return true;
    return false;
}

std::optional<Rect> root_rect(Display* d) {
    Window root = DefaultRootWindow(d);
    XWindowAttributes attr;
    if (!XGetWindowAttributes(d, root, &attr)) return std::nullopt;
    return Rect{0, 0, attr.width, attr.height};
}

// The current desktop's work area, none when no window manager publishes one.
std::optional<Rect> desktop_work_area(Display* d) {
    const Window root = DefaultRootWindow(d);
    const auto area = cardinals(d, root, "_NET_WORKAREA");
    if (area.size() < 4) return std::nullopt;
    const auto current = cardinals(d, root, "_NET_CURRENT_DESKTOP");
    std::size_t i = current.empty() ? 0 : std::size_t(current[0]);
    if ((i + 1) * 4 > area.size()) i = 0;
    const long x = long(area[i * 4]), y = long(area[i * 4 + 1]);
    return Rect{int(x), int(y), int(x + long(area[i * 4 + 2])), int(y + long(area[i * 4 + 3]))};
}

bool is_click_through(Display* d, Window w) {
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(d, &event_base, &error_base)) return false;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count == 0;
}

WindowCandidate candidate(Display* d, Window w, long current_desktop) {
    WindowCandidate c;
    c.handle = w;
    XWindowAttributes attr;
    if (!XGetWindowAttributes(d, w, &attr)) {
        c.visible = false;
        return c;
    }
    // An input-only window shows nothing, whatever its map state.
    c.visible = attr.map_state == IsViewable && attr.c_class == InputOutput;
    const auto state = cardinals(d, w, "_NET_WM_STATE");
    c.minimized = has_atom(state, atom(d, "_NET_WM_STATE_HIDDEN"));
    const auto wm_state = cardinals(d, w, "WM_STATE");
    if (!wm_state.empty() && wm_state[0] == IconicState) c.minimized = true;
    const auto desk = cardinals(d, w, "_NET_WM_DESKTOP");
    if (!desk.empty() && current_desktop >= 0 && desk[0] != 0xFFFFFFFFul && long(desk[0]) != current_desktop)
        c.other_desktop = true;
    c.desktop_type = has_atom(cardinals(d, w, "_NET_WM_WINDOW_TYPE"), atom(d, "_NET_WM_WINDOW_TYPE_DESKTOP"));
    c.click_through = is_click_through(d, w);
    if (c.visible) c.frame = query_frame_rect(d, w);
    return c;
}

}  // namespace

void mark_primary(std::vector<MonitorInfo>& monitors) {
    if (monitors.empty() || std::any_of(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; }))
        return;
    // Without a primary output the monitor at the origin of the virtual screen stands in, as
    // the one desktops put their panels on; else the first.
    auto at_origin = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.rect.contains({0, 0}); });
    (at_origin != monitors.end() ? *at_origin : monitors.front()).primary = true;
}

float query_scale(Display* d) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    float scale = 1.0f;
    // Read the property each time rather than XResourceManagerString, which is frozen at
    // connection time.
    if (XGetWindowProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &actual, &format,
                           &n, &rest, &data) == Success &&
        data) {
        const std::string text(reinterpret_cast<char*>(data), n);
        for (std::size_t pos = 0; pos < text.size();) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            if (line.rfind("Xft.dpi:", 0) == 0) {
                const double dpi = std::strtod(line.c_str() + 8, nullptr);
                if (dpi > 0 && dpi < 10000) scale = float(dpi / 96.0);
            }
            pos = end + 1;
        }
    }
    if (data) XFree(data);
    return scale;
}

std::vector<MonitorInfo> query_monitors(Display* d) {
    std::vector<MonitorInfo> out;
    const float scale = query_scale(d);
    const auto work = desktop_work_area(d);
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(d, &event_base, &error_base)) {
        ErrorTrap trap(d);
        int n = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &n);
        for (int i = 0; monitors && i < n; ++i) {
            const auto& m = monitors[i];
            if (m.width <= 0 || m.height <= 0) continue;
            const Rect r{m.x, m.y, m.x + m.width, m.y + m.height};
            // The monitor's name atom is stable across calls; the index is the fallback.
            const std::uint64_t handle = m.name != None ? std::uint64_t(m.name) : std::uint64_t(i + 1);
            out.push_back({r, handle, scale, monitor_work_area(r, work), m.primary != 0});
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    if (out.empty()) {
        if (auto r = root_rect(d)) out.push_back({*r, 1, scale, monitor_work_area(*r, work), true});
    }
    mark_primary(out);
    return out;
}

std::optional<Rect> query_frame_rect(Display* d, Window w) {
    ErrorTrap trap(d);
    XWindowAttributes attr;
    if (!XGetWindowAttributes(d, w, &attr) || trap.take()) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child) || trap.take()) return std::nullopt;
    // The outside of the X border counts; a window manager's decorations come from
    // _NET_FRAME_EXTENTS, and a client-side shadow (_GTK_FRAME_EXTENTS) is not part of the frame.
    std::int64_t left = std::int64_t(x) - attr.border_width, top = std::int64_t(y) - attr.border_width;
    std::int64_t right = std::int64_t(x) + attr.width + attr.border_width;
    std::int64_t bottom = std::int64_t(y) + attr.height + attr.border_width;
    if (const auto ext = cardinals(d, w, "_NET_FRAME_EXTENTS"); ext.size() == 4) {
        left -= long(ext[0]), right += long(ext[1]), top -= long(ext[2]), bottom += long(ext[3]);
    }
    if (const auto gtk = cardinals(d, w, "_GTK_FRAME_EXTENTS"); gtk.size() == 4) {
        left += long(gtk[0]), right -= long(gtk[1]), top += long(gtk[2]), bottom -= long(gtk[3]);
    }
    auto sat = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    const Rect r{sat(left), sat(top), sat(right), sat(bottom)};
    if (r.empty()) return std::nullopt;
    return r;
}

std::vector<WindowInfo> query_windows(Display* d) {
    const Window root = DefaultRootWindow(d);
    ErrorTrap trap(d);
    std::vector<Window> bottom_up;
    auto stacking = cardinals(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (!stacking.empty() || !cardinals(d, root, "_NET_SUPPORTING_WM_CHECK").empty()) {
        // xfwm4 publishes the stacking list only once it manages a second window; its client
        // list (in mapping order) already names the first.
        if (stacking.empty()) stacking = cardinals(d, root, "_NET_CLIENT_LIST", XA_WINDOW);
        for (auto w : stacking) bottom_up.push_back(Window(w));
    } else {
        // No window manager: the root's children, which XQueryTree gives bottom first.
        Window root_ret = None, parent = None;
        Window* children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, root, &root_ret, &parent, &children, &n)) bottom_up.assign(children, children + n);
        if (children) XFree(children);
    }
    const auto current = cardinals(d, root, "_NET_CURRENT_DESKTOP");
    const long current_desktop = current.empty() ? -1 : long(current[0]);
    std::vector<WindowCandidate> candidates;
    for (auto it = bottom_up.rbegin(); it != bottom_up.rend(); ++it) candidates.push_back(candidate(d, *it, current_desktop));
    return filter_windows(candidates);
}

}  // namespace zav::platform::x11
