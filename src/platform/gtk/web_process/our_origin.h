#pragma once
// The origin of the program's own pages, which the views and the module in their web process
// both check. Any thread.
#include <string_view>

namespace zav::platform::gtk {

inline constexpr const char* kAppOrigin = "app://localhost";

// True for the origin itself or an address under it.
inline bool is_our_uri(const char* uri) {
    if (!uri) return false;
    const std::string_view u(uri), origin(kAppOrigin);
    return u == origin || (u.starts_with(origin) && u[origin.size()] == '/');
}

}  // namespace zav::platform::gtk
