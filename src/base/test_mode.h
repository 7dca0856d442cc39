#pragma once
// Test mode: ZAV_SHOT_TEST equal to exactly "1". The flag is computed once, on first use.
// All functions may be called from any thread.
#include <string>
#include <vector>

namespace zav {

bool test_mode();

// Decides the flag from a raw environment value (nullptr when unset); exposed for tests.
bool test_mode_from_env(const char* value);

// In test mode appends the entry and returns true (the caller then skips the real action);
// otherwise discards it and returns false.
bool test_log(std::string entry);

// Takes every entry logged so far, leaving the test log empty.
std::vector<std::string> take_test_log();

}  // namespace zav
