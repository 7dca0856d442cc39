#include "platform/desktop_shell.h"

namespace zav::platform {

// Placeholders until the GIO shell lands.
Status open_path(const std::filesystem::path&) { return fail("chua ho tro"); }
Status reveal_path(const std::filesystem::path&) { return fail("chua ho tro"); }
Status trash_path(const std::filesystem::path&) { return fail("chua ho tro"); }

}  // namespace zav::platform
