// The desktop shell on GIO: default handlers by URI, the file manager's ShowItems over the
// session bus (asynchronous, answered on the main loop), and the freedesktop trash.
#include <gio/gio.h>

#include <memory>

#include "base/error_text.h"
#include "platform/desktop_shell.h"

namespace zav::platform {
namespace {

// How long the file manager may take to answer ShowItems before we open the folder instead;
// nobody waits for it.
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

// One reveal on its way: the file manager is asked over the session bus, and the folder is
// opened instead when there is no bus or it refuses. Nothing waits for its answer.
struct Reveal {
    std::string uri;
    std::filesystem::path folder;
};

void reveal_fallback(Reveal* r) {
    (void)open_path(r->folder);
    delete r;
}

void on_show_items(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<Reveal*>(data);
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
    ErrorPtr err(raw);
    if (reply) {
        g_variant_unref(reply);
        delete r;
        return;
    }
    reveal_fallback(r);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<Reveal*>(data);
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &raw);
    ErrorPtr err(raw);
    if (!bus) {
        reveal_fallback(r);
        return;
    }
    const gchar* uris[] = {r->uri.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, on_show_items, r);
    g_object_unref(bus);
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
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    auto* r = new Reveal{std::move(*uri), folder};
    // Started from the main loop's context whatever thread asks, so the answers arrive there.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, data);
            return G_SOURCE_REMOVE;
        },
        r);
    return {};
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
