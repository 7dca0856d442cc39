#pragma once
// The "shot" URI scheme: pages load an item's thumbnail from shot://localhost/<id>?v=<mtime>.
// The handler only queues the request; three worker threads, started by the first request,
// answer the newest request first with the stored thumbnail, making it first when it is
// missing or out of date. Every request is answered exactly once: 200 with the JPEG, or 404.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/framework.h"

namespace zav {

inline constexpr int kThumbWorkers = 3;
inline constexpr std::string_view kThumbCacheControl = "max-age=31536000, immutable";

// The item id of a request path: leading and trailing "/" removed, then a signed 64-bit
// decimal with an optional "+" or "-". Anything else (empty, other characters, overflow) is 0,
// which matches no row.
std::int64_t shot_request_id(std::string_view path);

// Answers a thumbnail: 200 with "image/jpeg", cache-control kThumbCacheControl and the bytes;
// none: 404 with no headers and an empty body.
void respond_image(const platform::SchemeRespond& respond, std::optional<std::string> bytes);

struct ThumbRequest {
    std::int64_t id = 0;
    platform::SchemeRespond respond;
};

// Pending thumbnail requests: added at the end, taken from the end (newest first), never
// merged. Any thread; the lock is held only to add or take one entry.
class ThumbQueue {
public:
    // Adds a request and wakes one waiting worker.
    void push(ThumbRequest request);
    // Waits until a request is pending and takes the newest.
    ThumbRequest take();
    // Takes the newest pending request without waiting.
    std::optional<ThumbRequest> try_take();
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<ThumbRequest> m_pending;
};

// The process-wide queue that shot_protocol fills and the workers drain.
ThumbQueue& thumb_queue();

// The scheme handler: queues (id, respond), starts the workers on the first call, and returns
// without answering. Any thread; never blocks beyond one append.
void shot_protocol(const platform::SchemeRequest& request, platform::SchemeRespond respond);

// Starts the kThumbWorkers detached worker threads once per process (a thread the system
// refused is tried again on the next call). Answers whether at least one runs. Any thread.
bool start_thumb_workers();

// What a worker answers for an id: the stored thumbnail when the row says it is current and
// the file reads, else a new one from make_thumbnail; none when there is no row or no picture.
// Any thread but the main loop; exposed so tests can run one request synchronously.
std::optional<std::string> thumbnail_for(std::int64_t id);

}  // namespace zav
