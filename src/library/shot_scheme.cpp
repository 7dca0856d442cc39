#include "library/shot_scheme.h"

#include <charconv>
#include <thread>

#include "base/regular_file.h"
#include "library/items.h"
#include "library/thumb.h"
#include "shell/database.h"

namespace zav {
namespace {

// True when the row's thumbnail was made for its current mtime. No row, a NULL, a value that
// is not an integer, or no database all count as not current.
bool thumb_current(std::int64_t id) {
    auto current = with_db([&](sqlite3* db) -> bool {
        auto stmt = cached_statement(db, kSqlThumbCurrent);
        if (!stmt) return false;
        sqlite3_bind_int64(*stmt, 1, id);
        bool yes = false;
        if (sqlite3_step(*stmt) == SQLITE_ROW)
            yes = sqlite3_column_type(*stmt, 0) == SQLITE_INTEGER && sqlite3_column_int64(*stmt, 0) != 0;
        sqlite3_reset(*stmt);
        return yes;
    });
    return current.value_or(false);
}

// A thumbnail is a few hundred kilobytes; anything larger under its name is not one.
constexpr std::size_t kMaxThumbFileBytes = std::size_t(4) << 20;

// The stored thumbnail, read only when it is a regular file of ours (not a link, a FIFO or a
// folder put in its place).
std::optional<std::string> read_thumbnail_file(const std::filesystem::path& path) {
    auto bytes = read_regular_file(path, kMaxThumbFileBytes, Links::Refuse);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

[[noreturn]] void thumbnail_worker() {
    for (;;) {
        ThumbRequest request = thumb_queue().take();
        std::optional<std::string> bytes;
        try {
            bytes = thumbnail_for(request.id);
        } catch (...) {
            // Out of memory on a huge picture or the like: the request is still answered.
            bytes.reset();
        }
        try {
            respond_image(request.respond, std::move(bytes));
        } catch (...) {
            // The framework's responder failed; nothing else can be done for this request.
        }
    }
}

}  // namespace

std::int64_t shot_request_id(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (!path.empty() && path.front() == '+') {
        path.remove_prefix(1);
        if (path.empty() || path.front() < '0' || path.front() > '9') return 0;
    }
    std::int64_t id = 0;
    const char* end = path.data() + path.size();
    auto [ptr, ec] = std::from_chars(path.data(), end, id);
    if (ec != std::errc() || ptr != end) return 0;
    return id;
}

void respond_image(const platform::SchemeRespond& respond, std::optional<std::string> bytes) {
    platform::SchemeResponse r;
    if (bytes) {
        r.status = 200;
        r.content_type = "image/jpeg";
        r.headers.emplace_back("cache-control", std::string(kThumbCacheControl));
        r.body = std::move(*bytes);
    } else {
        r.status = 404;
    }
    respond(std::move(r));
}

void ThumbQueue::push(ThumbRequest request) {
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(request));
    }
    m_wake.notify_one();
}

ThumbRequest ThumbQueue::take() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return !m_pending.empty(); });
    ThumbRequest request = std::move(m_pending.back());
    m_pending.pop_back();
    return request;
}

std::optional<ThumbRequest> ThumbQueue::try_take() {
    std::lock_guard lock(m_mutex);
    if (m_pending.empty()) return std::nullopt;
    ThumbRequest request = std::move(m_pending.back());
    m_pending.pop_back();
    return request;
}

std::size_t ThumbQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

ThumbQueue& thumb_queue() {
    // Never destroyed: the detached workers wait on it until the process ends.
    static ThumbQueue* queue = new ThumbQueue();
    return *queue;
}

bool start_thumb_workers() {
    static std::mutex guard;
    static int running = 0;
    std::lock_guard lock(guard);
    // A thread the system refuses is tried again on the next request.
    try {
        while (running < kThumbWorkers) {
            std::thread(thumbnail_worker).detach();
            ++running;
        }
    } catch (...) {
    }
    return running > 0;
}

void shot_protocol(const platform::SchemeRequest& request, platform::SchemeRespond respond) {
    const std::int64_t id = shot_request_id(request.path.empty() ? std::string_view("/") : request.path);
    // Without a single worker nobody would ever answer: say 404 at once instead.
    if (!start_thumb_workers()) return respond_image(respond, std::nullopt);
    thumb_queue().push({id, std::move(respond)});
}

std::optional<std::string> thumbnail_for(std::int64_t id) {
    if (thumb_current(id)) {
        if (auto stored = read_thumbnail_file(thumb_path(id))) return stored;
    }
    auto item = db_get_item(id);
    if (!item) return std::nullopt;
    return make_thumbnail(*item, std::nullopt);
}

}  // namespace zav
