#pragma once
// The application configuration: product record, window definitions, security policy, the
// embedded asset table and the default icon. Built once by the run routine.
#include "platform/framework.h"

namespace zav {
Result<platform::AppConfig> generate_context();
}
