#include "shell/router.h"

namespace zav {

// Placeholder until the command table lands: every name is unknown.
bool invoke_router(platform::IpcRequest, platform::ResponderPtr) { return false; }

}  // namespace zav
