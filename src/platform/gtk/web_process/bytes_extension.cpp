// Loaded by WebKit into the web process of the program's views. A big binary IPC answer (a
// picture of tens of MB) reaches the page through it in one message carrying a memory file:
// WebKit moves a URI scheme's answer to the page in 8 KiB pieces, each a message of its own,
// which at 66 MB took the better part of half a second.
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>

#include "platform/gtk/web_process/bytes_channel.h"
#include "platform/gtk/web_process/our_origin.h"

namespace {

using zav::platform::gtk::kBytesMessage;
using zav::platform::gtk::kBytesReadyMessage;
using zav::platform::gtk::is_our_uri;

constexpr const char* kContextKey = "zav-main-world";

// The memory file's bytes in a new ArrayBuffer of the page, or null. JavaScriptCore keeps
// array buffers in a heap of its own, so the bytes are read into one it made.
JSCValue* read_buffer(JSCContext* ctx, int fd, std::uint64_t size) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) != size) return nullptr;
    gchar* source = g_strdup_printf("new ArrayBuffer(%" G_GUINT64_FORMAT ")", static_cast<guint64>(size));
    JSCValue* buffer = jsc_context_evaluate(ctx, source, -1);
    g_free(source);
    gsize length = 0;
    char* data = buffer && jsc_value_is_array_buffer(buffer)
                     ? static_cast<char*>(jsc_value_array_buffer_get_data(buffer, &length))
                     : nullptr;
    if (!data || length != size) {
        jsc_context_clear_exception(ctx);
        if (buffer) g_object_unref(buffer);
        return nullptr;
    }
    for (std::uint64_t done = 0; done < size;) {
        const ssize_t got = pread(fd, data + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            g_object_unref(buffer);
            return nullptr;
        }
        done += static_cast<std::uint64_t>(got);
    }
    return buffer;
}

// Hands the bytes (or null, when they could not be read) to the page's bridge.
void deliver(JSCContext* ctx, const char* token, JSCValue* buffer) {
    JSCValue* api = jsc_context_get_value(ctx, "__ZAV__");
    JSCValue* take = jsc_value_is_object(api) ? jsc_value_object_get_property(api, "__bytes") : nullptr;
    if (take && jsc_value_is_function(take)) {
        JSCValue* value = buffer ? JSC_VALUE(g_object_ref(buffer)) : jsc_value_new_null(ctx);
        JSCValue* result = jsc_value_function_call(take, G_TYPE_STRING, token, JSC_TYPE_VALUE, value, G_TYPE_NONE);
        if (result) g_object_unref(result);
        g_object_unref(value);
    }
    jsc_context_clear_exception(ctx);
    if (take) g_object_unref(take);
    g_object_unref(api);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kBytesMessage) != 0) return FALSE;
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    GVariant* params = webkit_user_message_get_parameters(message);
    auto* ctx = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(tt)")) && ctx && is_our_uri(webkit_web_page_get_uri(page))) {
        guint64 token = 0, size = 0;
        g_variant_get(params, "(tt)", &token, &size);
        JSCValue* buffer = fd >= 0 ? read_buffer(ctx, fd, size) : nullptr;
        gchar* text = g_strdup_printf("%" G_GUINT64_FORMAT, token);
        deliver(ctx, text, buffer);
        g_free(text);
        if (buffer) g_object_unref(buffer);
    }
    if (fd >= 0) close(fd);
    return TRUE;
}

// The main frame's script context of each new document, kept for the deliveries.
void on_window_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    g_object_set_data_full(G_OBJECT(page), kContextKey, ctx, g_object_unref);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
    // Tells the view that it may send bytes this way.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kBytesReadyMessage, nullptr), nullptr,
                                         nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_cleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
