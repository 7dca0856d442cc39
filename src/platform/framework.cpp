#include "platform/framework.h"

#include <atomic>

namespace zav::platform {
namespace {
std::atomic<Framework*> g_framework{nullptr};
}

Framework* framework() { return g_framework.load(std::memory_order_acquire); }
void set_framework(Framework* fw) { g_framework.store(fw, std::memory_order_release); }

std::string not_found_text(std::string_view command) {
    std::string text = "command ";
    text += command;
    text += " not found";
    return text;
}

}  // namespace zav::platform
