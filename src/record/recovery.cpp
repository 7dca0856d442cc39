#include "record/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <utility>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "library/capture_files.h"
#include "library/items.h"
#include "platform/framework.h"
#include "record/finish_recording.h"
#include "record/recording_files.h"
#include "shell/i18n.h"

namespace zav {
namespace fs = std::filesystem;

namespace {

std::mutex g_count_lock;
std::uint64_t g_recovered = 0;

void count_one() {
    std::lock_guard lock(g_count_lock);
    ++g_recovered;
}

// An exclusive, non-blocking lock on a candidate for the time it is handled; -1 when a running
// writer (in this or another process) holds it or the file cannot be opened.
class CandidateLock {
public:
    explicit CandidateLock(const fs::path& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CandidateLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CandidateLock(const CandidateLock&) = delete;
    CandidateLock& operator=(const CandidateLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Moves from to to unless to exists (link then unlink, which never replaces).
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

void rescue(const fs::path& part, std::string_view suffix, platform::Framework* fw) {
    if (video_has_no_frame(part)) {
        log_error("ban quay do khong co hinh, bo qua: " + part.string());
        if (auto bad = free_bad_name(part); !bad.empty()) rename_no_replace(part, bad);
        return;
    }
    auto final_path = finish_into_capture_folder(part, suffix);
    if (!final_path) {
        log_error("cuu video loi: " + final_path.error());
        return;
    }
    auto item = store_video_item(*final_path, 0);
    if (!item) {
        log_error("cuu video loi: " + item.error());
        return;
    }
    log_info("da cuu video cua lan truoc: " + item->path);
    count_one();
    if (fw) (void)emit_lib_add(*fw, *item);
}

}  // namespace

fs::path free_bad_name(const fs::path& part_path) {
    std::error_code ec;
    for (int n = 1; n <= 999; ++n) {
        fs::path bad = part_path;
        bad.replace_extension(n == 1 ? "bad" : fmt::format("{}.bad", n));
        if (!fs::exists(bad, ec) && !ec) return bad;
    }
    return {};
}

void recover_recordings_in(const fs::path& rec, std::string_view suffix, platform::Framework* fw) {
    std::error_code ec;
    fs::directory_iterator it(rec, ec);
    if (ec) return;  // no folder yet: nothing to recover
    std::vector<fs::path> candidates;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec)) continue;
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        if (is_probe_file_name(name) || is_finishing_leftover_name(name)) {
            // A probe or a finishing copy in use is locked; one left by a crash is not.
            CandidateLock lock(path);
            if (lock.held()) fs::remove(path, ec);
        } else if (is_unfinished_recording_name(name)) {
            candidates.push_back(path);
        }
    }
    for (const auto& part : candidates) {
        CandidateLock lock(part);
        if (!lock.held()) continue;  // being written right now, or gone
        try {
            rescue(part, suffix, fw);
        } catch (const std::exception& e) {
            log_error(std::string("cuu video loi: ") + e.what());
        }
    }
}

void recover_recordings() {
    const std::string suffix = " " + i18n_text("sh.recovered_tag");
    recover_recordings_in(data_dir_join("rec"), suffix, platform::framework());
}

std::uint64_t recovered_count() {
    std::lock_guard lock(g_count_lock);
    return g_recovered;
}

std::uint64_t take_recovered_count() {
    std::lock_guard lock(g_count_lock);
    return std::exchange(g_recovered, 0);
}

}  // namespace zav
