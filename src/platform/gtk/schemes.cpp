#include "platform/gtk/schemes.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/web_process/bytes_channel.h"
#include "platform/gtk/web_window.h"

namespace zav::platform::gtk {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Finishes a scheme request with a full answer. Main thread.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, const Headers& headers,
            std::string body) {
    // The GBytes points into this string's buffer instead of copying it, so the string lives on
    // the heap and is deleted by the free function when the last reference to the bytes goes,
    // which may be well after this function returns.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The content type given above does not reach the page's view of the headers by itself.
    if (!content_type.empty()) soup_message_headers_replace(h, "Content-Type", content_type.c_str());
    // Appending keeps repeated names as separate headers; replacing would leave only the last of
    // them.
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    // The response takes ownership of h, so h is not freed here, unlike the three objects released
    // below.
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::string decoded_path(WebKitURISchemeRequest* request) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = raw ? raw : "";
    // Unescaping yields null for a malformed escape, and the raw path is then kept. "/a%20b"
    // becomes "/a b", while "/a%2" stays as it is.
    if (char* dec = g_uri_unescape_string(path.c_str(), nullptr)) {
        path = dec;
        g_free(dec);
    }
    // Callers rely on the leading slash: app_scheme compares with "/", and ipc_scheme cuts off the
    // first character.
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    return path;
}

// The request's address is scheme://localhost/...: other hosts are not ours.
bool host_is_localhost(WebKitURISchemeRequest* request, std::string_view scheme) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) return false;
    const std::string prefix = std::string(scheme) + "://localhost";
    std::string_view u(uri);
    return u == prefix || (u.starts_with(prefix) && (u[prefix.size()] == '/' || u[prefix.size()] == '?'));
}

std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    // The caller owns the returned stream, hence the unref at the end; a request without a body
    // gives null and so an empty string.
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char buffer[65536];
    while (true) {
        gsize got = 0;
        GError* error = nullptr;
        if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &got, nullptr, &error)) {
            if (error) g_error_free(error);
            break;
        }
        body.append(buffer, got);
        // A successful read_all comes back short only at the end of the stream. A body of exactly
        // 65536 bytes therefore takes a second round, which reads 0 bytes and stops.
        if (got < sizeof buffer) break;
    }
    g_object_unref(stream);
    return body;
}

// ------------------------------------------------------------------------------ app scheme

void app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    if (!host_is_localhost(request, "app")) {
        finish(request, 404, "text/plain; charset=utf-8", {}, "not found");
        return;
    }
    std::string path = decoded_path(request);
    if (path == "/") path = "/index.html";
    std::optional<Asset> asset;
    // find_asset may be unset; asset then stays empty and the request gets the same 404 as an
    // unknown path.
    if (app->config().find_asset) asset = app->config().find_asset(path);
    if (!asset) {
        finish(request, 404, "text/plain; charset=utf-8", {}, "not found");
        return;
    }
    Headers headers;
    // The policy goes out with HTML documents alone, and not at all when the configured one is
    // empty.
    if (asset->content_type.starts_with("text/html") && !app->config().csp.empty())
        headers.emplace_back("Content-Security-Policy", app->config().csp);
    finish(request, 200, asset->content_type, headers, std::move(asset->bytes));
}

// ------------------------------------------------------------------------------ ipc scheme

const Headers& cors_headers() {
    static const Headers h{{"Access-Control-Allow-Origin", kAppOrigin},
                           {"Access-Control-Expose-Headers", kBytesHeader}};
    return h;
}

// Answers one IPC call; the answer is handed to the main loop, which alone may finish the
// request. The first answer wins.
class IpcResponder final : public Responder {
public:
    // `side_bytes`: the caller can take a byte answer as a message of its own (bytes_channel.h).
    IpcResponder(GtkApp& app, WebKitURISchemeRequest* request, bool side_bytes)
        : m_app(app), m_queue(app.queue()), m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
          m_side_bytes(side_bytes) {}
    // Runs when the last holder lets go. If no answer was given, the page gets a 400 instead of a
    // call that never completes.
    ~IpcResponder() override {
        if (!m_answered.test_and_set()) send(400, "text/plain; charset=utf-8", "khong co tra loi");
    }
    void ok_json(std::string json_text) override {
        if (!m_answered.test_and_set()) send(200, "application/json", std::move(json_text));
    }
    void ok_bytes(std::string bytes) override {
        if (!m_answered.test_and_set()) send(200, "application/octet-stream", std::move(bytes), m_side_bytes);
    }
    void error(std::string text) override {
        if (!m_answered.test_and_set()) send(400, "text/plain; charset=utf-8", std::move(text));
    }

private:
    // Reached at most once per responder, because each caller must first win m_answered; that is
    // why m_request can be taken without a lock.
    void send(int status, std::string type, std::string body, bool side = false) {
        WebKitURISchemeRequest* request = std::exchange(m_request, nullptr);
        // Captures the request and the app but not this: the closure may run on the main loop
        // after the responder is gone, above all when the destructor posts it. The reference taken
        // in the constructor travels along and is dropped after finish.
        auto done = [app = &m_app, request, status, type = std::move(type), body = std::move(body), side]() mutable {
            Headers headers = cors_headers();
            // If the bytes cannot go aside, send_aside returns false, the body stays in place and
            // travels in the ordinary answer.
            if (side && !body.empty() && send_aside(*app, request, body, headers)) body.clear();
            finish(request, status, type, headers, std::move(body));
            g_object_unref(request);
        };
        if (m_queue->on_main())
            done();
        else
            m_queue->post(std::move(done));
    }
    // Sends the bytes to the calling view's page beside the answer, which then carries only
    // their token. Main thread.
    static bool send_aside(GtkApp& app, WebKitURISchemeRequest* request, const std::string& bytes, Headers& headers) {
        // Needs no lock, as it is touched on the main thread alone. The count is shared by all
        // windows and starts at 1; a failed send still uses up its number, so tokens are unique
        // but may skip.
        static std::uint64_t tokens = 0;
        // Looked up again at answer time, since the window may have closed while the call was
        // being worked on.
        auto window = app.window_of_view(webkit_uri_scheme_request_get_web_view(request));
        const std::uint64_t token = ++tokens;
        if (!window || !window->send_bytes(token, bytes)) return false;
        headers.emplace_back(kBytesHeader, std::to_string(token));
        return true;
    }

    GtkApp& m_app;
    std::shared_ptr<MainQueue> m_queue;
    // Owns one reference until send takes it over, and is null from then on.
    WebKitURISchemeRequest* m_request;
    const bool m_side_bytes;
    std::atomic_flag m_answered = ATOMIC_FLAG_INIT;
};

void ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    const auto headers = request_headers(request);
    auto origin = headers.find("origin");
    auto window = app->window_of_view(webkit_uri_scheme_request_get_web_view(request));
    // Only our own pages, served from app://localhost, may call; the caller is the view itself.
    const bool ours = window && window->page_is_ours() && host_is_localhost(request, "ipc") &&
                      (origin == headers.end() || origin->second == kAppOrigin);
    if (!ours) {
        finish(request, 403, "text/plain; charset=utf-8", {}, "khong duoc phep");
        return;
    }
    const char* m = webkit_uri_scheme_request_get_http_method(request);
    const std::string method = m ? m : "GET";
    // The CORS preflight: the browser engine asks before the real POST. The headers it wants to
    // send are echoed back as allowed, with Content-Type as the fallback.
    if (method == "OPTIONS") {
        Headers h = cors_headers();
        h.emplace_back("Access-Control-Allow-Methods", "POST");
        auto asked = headers.find("access-control-request-headers");
        h.emplace_back("Access-Control-Allow-Headers", asked != headers.end() ? asked->second : "Content-Type");
        finish(request, 204, "", h, "");
        return;
    }
    if (method != "POST") {
        finish(request, 405, "text/plain; charset=utf-8", cors_headers(), "method not allowed");
        return;
    }
    IpcRequest call;
    call.command = decoded_path(request).substr(1);
    call.window_label = window->label();
    auto type = headers.find("content-type");
    // Parameters are cut off: "application/json; charset=utf-8" becomes "application/json".
    // Without a semicolon find gives npos and the whole value is kept.
    call.content_type = type != headers.end() ? type->second.substr(0, type->second.find(';')) : "application/json";
    call.body = read_body(request);
    call.headers = headers;
    // Copied because call is moved into invoke, while the name is still needed for the not-found
    // text.
    const std::string command = call.command;
    auto side = headers.find("x-zav-bytes");
    auto responder = std::make_shared<IpcResponder>(*app, request, side != headers.end() && side->second == "1");
    bool known = false;
    try {
        // The handler may answer before returning or keep the responder for later. A true result
        // only says the command is known; if every copy is then dropped unanswered, the destructor
        // replies.
        known = app->spec().invoke && app->spec().invoke(std::move(call), responder);
    } catch (const std::exception& e) {
        // Has no effect if the handler had already answered before it threw.
        responder->error(e.what());
        return;
    } catch (...) {
        responder->error("loi khong ro");
        return;
    }
    if (!known) responder->error(not_found_text(command));
}

// --------------------------------------------------------------------------- custom schemes

struct CustomScheme {
    // One is allocated per custom scheme and belongs to the web context, which deletes it through
    // the destroy callback given at registration; app is only borrowed.
    GtkApp* app;
    std::string name;
    SchemeHandler handler;
};

// Finishes a custom-scheme request once; dropped unanswered, it answers 500 so no load hangs.
class PendingScheme {
public:
    PendingScheme(std::shared_ptr<MainQueue> queue, WebKitURISchemeRequest* request)
        : m_queue(std::move(queue)), m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    ~PendingScheme() {
        SchemeResponse r;
        r.status = 500;
        r.content_type = "text/plain; charset=utf-8";
        r.body = "khong co tra loi";
        // After a normal answer m_request is null, so this does nothing.
        answer(std::move(r));
    }
    void answer(SchemeResponse r) {
        WebKitURISchemeRequest* request = nullptr;
        {
            std::lock_guard lock(m_mutex);
            // Taking the pointer under the lock decides which answer counts: of two threads
            // answering at once, one gets the request and the other gets null and returns.
            request = std::exchange(m_request, nullptr);
        }
        if (!request) return;
        auto done = [request, r = std::move(r)]() mutable {
            finish(request, r.status, r.content_type, r.headers, std::move(r.body));
            g_object_unref(request);
        };
        if (m_queue->on_main())
            done();
        else
            m_queue->post(std::move(done));
    }

private:
    std::shared_ptr<MainQueue> m_queue;
    std::mutex m_mutex;
    WebKitURISchemeRequest* m_request;
};

void custom_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* s = static_cast<CustomScheme*>(data);
    auto window = s->app->window_of_view(webkit_uri_scheme_request_get_web_view(request));
    if (!window || !window->page_is_ours() || !host_is_localhost(request, s->name)) {
        finish(request, 403, "text/plain; charset=utf-8", {}, "khong duoc phep");
        return;
    }
    SchemeRequest req;
    // Not null here, because host_is_localhost refuses a request without an address.
    req.uri = webkit_uri_scheme_request_get_uri(request);
    req.path = decoded_path(request);
    req.window_label = window->label();
    auto pending = std::make_shared<PendingScheme>(s->app->queue(), request);
    // Each copy of respond keeps pending alive, so the handler may store it and answer later; the
    // 500 from the destructor comes only when the last copy is gone.
    SchemeRespond respond = [pending](SchemeResponse r) { pending->answer(std::move(r)); };
    try {
        // An exception, including the one from calling an empty handler, becomes a 500 with no
        // body, unless an answer was already given.
        s->handler(req, std::move(respond));
    } catch (...) {
        SchemeResponse r;
        r.status = 500;
        pending->answer(std::move(r));
    }
}

}  // namespace

std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
    std::map<std::string, std::string> out;
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
    if (!h) return out;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, h);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        std::string key(name);
        // Names are lowercased so that lookups such as find("origin") work whatever case was sent.
        // The unsigned char parameter matters, as std::tolower is undefined for negative values.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        // A repeated header keeps its last value.
        out[key] = value;
    }
    return out;
}

void register_schemes(GtkApp& app) {
    // The context must already exist, and app must outlive its use of these callbacks, since they
    // hold a plain pointer to it.
    WebKitWebContext* ctx = app.context();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_web_context_register_uri_scheme(ctx, "app", app_scheme, &app, nullptr);
    webkit_web_context_register_uri_scheme(ctx, "ipc", ipc_scheme, &app, nullptr);
    // Secure schemes keep the pages a secure context and spare them mixed-content blocks;
    // CORS lets an app://localhost page read the answers of ipc://localhost.
    for (const char* name : {"app", "ipc"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, name);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
    }
    for (const auto& [name, handler] : app.spec().schemes) {
        auto* s = new CustomScheme{&app, name, handler};
        webkit_web_context_register_uri_scheme(
            ctx, name.c_str(), custom_scheme, s, [](gpointer p) { delete static_cast<CustomScheme*>(p); });
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
}

}  // namespace zav::platform::gtk
