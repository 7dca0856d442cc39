#pragma once
// The IPC router: maps a command name to one of the program's commands. Main thread.
#include "platform/framework.h"

namespace zav {
// Returns false for an unknown name (the framework then answers its not-found error).
bool invoke_router(platform::IpcRequest request, platform::ResponderPtr responder);
}
