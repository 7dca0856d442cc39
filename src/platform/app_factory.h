#pragma once
// Builds the real desktop application (GTK 3 + WebKitGTK) from the run routine's spec and the
// configuration. Main thread.
#include "platform/framework.h"

namespace zav::platform {
Result<std::unique_ptr<App>> build_desktop_app(AppSpec spec, AppConfig config);
}
