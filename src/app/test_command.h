#pragma once
// The test command `test_do`: in test mode the end-to-end driver plays the user through it
// (press a hotkey, drag in the picker, click during a recording) and reads state back (the
// synthetic screen, the test log, the bar window, the pinned windows, the picker).
//
// Threads: a command task (any thread but the main loop).
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/framework.h"

namespace zav {

// What GetWindowDisplayAffinity would report for a window excluded from capture.
inline constexpr int kAffinityExcluded = 0x11;

// `test_do`: fails with "chi dung khi kiem thu" outside test mode, else runs test_act.
Result<Json> test_do(platform::Framework& fw, std::string_view act, std::int32_t x, std::int32_t y,
                     std::string_view id);

// One act, without the test-mode check (tests of the acts run outside test mode too). Fails
// with "khong co man chon" for a picker act without an open picker, "bar" without a bar
// window, "act" for an unknown act.
Result<Json> test_act(platform::Framework& fw, std::string_view act, std::int32_t x, std::int32_t y,
                      std::string_view id);

// Registers the body of `test_do` with the router.
void register_test_command();

}  // namespace zav
