/*
 * Keeps an in-memory log behind a mutex, filled only while a flag read from the environment is on.
 */
#include "base/test_mode.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace zav {
namespace {
std::mutex g_test_log_mutex;
std::vector<std::string> g_test_log;
}  // namespace

bool test_mode_from_env(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

bool test_mode() {
    static const bool on = test_mode_from_env(std::getenv("ZAV_SHOT_TEST"));
    return on;
}

bool test_log(std::string entry) {
    if (!test_mode()) return false;
    std::lock_guard lock(g_test_log_mutex);
    g_test_log.push_back(std::move(entry));
    return true;
}

std::vector<std::string> take_test_log() {
    std::lock_guard lock(g_test_log_mutex);
    // The exchange leaves a definitely empty vector, where a plain move would promise only an
    // unspecified state.
    return std::exchange(g_test_log, {});
}

}  // namespace zav
