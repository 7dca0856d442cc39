#pragma once
// The URI schemes of the web context: "app" serves the embedded pages, "ipc" carries the page
// bridge's command calls, and every scheme of AppSpec::schemes gets an asynchronous responder.
// Main thread.
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "platform/gtk/web_process/our_origin.h"

namespace zav::platform::gtk {

class GtkApp;

// Registers the schemes on the app's web context and marks them with the security manager.
void register_schemes(GtkApp& app);

// Lower-cased header names of a request (exposed for tests of the IPC channel).
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request);

}  // namespace zav::platform::gtk
