#pragma once
// The one clock that recorded frames, sound and the recording's own time are stamped with.
#include <cstdint>

namespace zav {

// Current time in 100 ns ticks of the monotonic clock. Any thread.
std::int64_t now_ticks();

}  // namespace zav
