#pragma once
// The set-up routine: runs once on the main thread when the event loop has started.
#include "platform/framework.h"

namespace zav {
// hidden_arg: "--hidden" was on the command line. An error ends the program.
Status setup_app(platform::Framework& fw, bool hidden_arg);
}
