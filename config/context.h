#pragma once
// The application configuration: product record, window definitions, security policy, the
// embedded asset table and the default icon. Built once by the run routine.
#include <string_view>

#include "platform/framework.h"

namespace zav {

// Builds the configuration. Fails only when the embedded default icon cannot be decoded. Any
// thread; the run routine calls it once, on its configuration thread.
Result<platform::AppConfig> generate_context();

// The content-security policy text that every HTML answer carries. Any thread.
std::string_view content_security_policy();

}  // namespace zav
