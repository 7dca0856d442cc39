// The desktop shell on GIO: default handlers by URI, the file manager's ShowItems over the
// session bus, and the freedesktop trash. None of these need the main loop.
#include <gio/gio.h>

#include <memory>

#include "platform/desktop_shell.h"
#include "record/error_text.h"

namespace zav::platform {
namespace {

// How long the file manager may take to answer ShowItems before we open the folder instead.
constexpr int kShowItemsTimeoutMs = 3000;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string gerror_text(const GError* e) {
    return error_text(e && e->message ? e->message : "", e ? static_cast<std::uint32_t>(e->code) : 0);
}

Result<std::string> path_uri(const std::filesystem::path& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    GError* raw = nullptr;
    gchar* uri = g_filename_to_uri((ec ? path : absolute).c_str(), nullptr, &raw);
    ErrorPtr err(raw);
    if (!uri) return fail(gerror_text(err.get()));
    std::string out = uri;
    g_free(uri);
    return out;
}

// Asks the file manager to show the item; fails fast when there is no session bus.
Status show_items(const std::string& uri) {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    ErrorPtr err(raw);
    if (!bus) return fail(gerror_text(err.get()));
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
        &raw);
    err.reset(raw);
    g_object_unref(bus);
    if (!reply) return fail(gerror_text(err.get()));
    g_variant_unref(reply);
    return {};
}

}  // namespace

Status open_path(const std::filesystem::path& path) {
    auto uri = path_uri(path);
    if (!uri) return fail(uri.error());
    GError* raw = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &raw);
    ErrorPtr err(raw);
    if (!ok) return fail(gerror_text(err.get()));
    return {};
}

Status reveal_path(const std::filesystem::path& path) {
    auto uri = path_uri(path);
    if (!uri) return fail(uri.error());
    if (show_items(*uri)) return {};
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    return open_path(folder);
}

Status trash_path(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* raw = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &raw);
    ErrorPtr err(raw);
    g_object_unref(file);
    if (!ok) return fail(gerror_text(err.get()));
    return {};
}

}  // namespace zav::platform
