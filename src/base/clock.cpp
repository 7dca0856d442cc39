#include "base/clock.h"

#include <chrono>

namespace zav {

std::int64_t now_ticks() {
    // steady_clock is CLOCK_MONOTONIC on Linux; nanoseconds fit 64 bits for centuries of uptime.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return ns.count() / 100;
}

}  // namespace zav
