/*
 * Keeps one library item for the whole process behind a mutex; readers get a copy, empty until one
 * is set.
 */
#include "record/last_video.h"

#include <mutex>

namespace zav {
namespace {
std::mutex g_lock;
std::optional<LibraryItem> g_last;
}  // namespace

std::optional<LibraryItem> last_video() {
    std::lock_guard lock(g_lock);
    return g_last;
}

void set_last_video(LibraryItem item) {
    std::lock_guard lock(g_lock);
    g_last = std::move(item);
}

}  // namespace zav
