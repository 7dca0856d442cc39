/*
 * Passes each file operation to the platform layer unless test_log takes it, in which case the
 * desktop and the clipboard stay untouched.
 */
#include "library/file_shell.h"

#include <thread>

#include "base/test_mode.h"
#include "library/clipboard.h"
#include "platform/clipboard.h"
#include "platform/desktop_shell.h"

namespace zav {

void open_with_shell(const std::filesystem::path& path) {
    if (test_log("open " + path.string())) return;
    (void)platform::open_path(path);
}

void reveal_in_folder(const std::filesystem::path& path) {
    if (test_log("reveal " + path.string())) return;
    (void)platform::reveal_path(path);
}

Status copy_file_to_clipboard(const std::filesystem::path& path) {
    if (test_log("clip-file " + path.string())) return {};
    // Overwritten by each failed attempt, so the caller sees only the final error; a success at
    // any attempt returns at once and drops earlier ones.
    std::string last;
    for (int attempt = 0; attempt < kClipAttempts; ++attempt) {
        auto done = platform::clipboard().set_files({path}, false, kClipAttemptWait);
        if (done) return {};
        last = clipboard_fault_text(done.error());
        std::this_thread::sleep_for(kClipRetryWait);
    }
    return fail(last);
}

}  // namespace zav
