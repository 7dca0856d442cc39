#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/json.h"

namespace zav::platform::gtk {
namespace {
// A launch's message is its arguments and working folder: small, and sent at once.
constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr std::chrono::milliseconds kClientDeadline{1000};
constexpr std::size_t kMaxClients = 16;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

// The byte the first instance sends once it has acted on a launch.
constexpr char kAnswerByte = '1';
// Launches the first instance has taken and not yet answered; more are refused at once, so a
// hung instance does not collect descriptors without bound.
constexpr int kMaxUnanswered = 64;

int poll_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// Waits for fd to become ready for events until deadline; false on time-out or error.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, poll_ms(deadline));
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

bool send_all(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!wait_ready(fd, POLLOUT, deadline)) return false;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Tells the first instance about this launch and waits for its answer. It may still be binding
// its socket, so connecting is retried; every step is bounded by one deadline, and nothing
// blocks past it: the socket is non-blocking, so a full backlog of a stopped instance only
// delays the retry.
Status hand_over(const std::filesystem::path& socket_path, const std::string& message) {
    sockaddr_un addr;
    if (!fill_address(socket_path, addr)) return fail("duong dan socket qua dai");
    const auto deadline = std::chrono::steady_clock::now() + SingleInstance::kAnswerWait;
    int fd = -1;
    while (true) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return fail(errno_text("socket"));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        const int err = errno;
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = err;
            return fail(errno_text("connect"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool sent = send_all(fd, message, deadline);
    // The first instance reads until the end of the message, then acts and answers.
    if (sent) ::shutdown(fd, SHUT_WR);
    char answer = 0;
    ssize_t got = -1;
    while (sent && wait_ready(fd, POLLIN, deadline)) {
        got = ::recv(fd, &answer, 1, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;
    }
    ::close(fd);
    if (!sent) return fail("khong gui duoc loi goi");
    if (got == 1 && answer == kAnswerByte) return {};
    if (got == 0) return fail("ban dang chay da dong ket noi");
    return fail("het gio cho tra loi");
}

// The answer to one launch: the connection stays open until the first instance has acted on
// it, and closes unanswered when the answer is dropped.
class PendingAnswer {
public:
    explicit PendingAnswer(int fd) : m_fd(fd) { ++unanswered(); }
    ~PendingAnswer() {
        ::close(m_fd);
        --unanswered();
    }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    void send() {
        std::lock_guard lock(m_mutex);
        if (m_sent) return;
        m_sent = true;
        (void)::send(m_fd, &kAnswerByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    static std::atomic<int>& unanswered() {
        static std::atomic<int> n{0};
        return n;
    }

private:
    int m_fd;
    std::mutex m_mutex;
    bool m_sent = false;
};
}  // namespace

std::string SingleInstance::encode(const std::vector<std::string>& args, const std::string& cwd) {
    Json j = Json::object();
    j["args"] = args;
    j["cwd"] = cwd;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool SingleInstance::decode(const std::string& text, std::vector<std::string>& args, std::string& cwd) {
    const auto parsed = parse_json(text);
    if (!parsed) return false;
    const Json& j = *parsed;
    if (!j.is_object() || !j.contains("args") || !j["args"].is_array()) return false;
    args.clear();
    for (const auto& a : j["args"])
        if (a.is_string()) args.push_back(a.get<std::string>());
    cwd = j.contains("cwd") && j["cwd"].is_string() ? j["cwd"].get<std::string>() : std::string();
    return true;
}

Result<SingleInstance::Acquired> SingleInstance::acquire(const std::filesystem::path& runtime_dir,
                                                        const std::string& identifier,
                                                        const std::vector<std::string>& args,
                                                        const std::string& cwd, Callback callback) {
    std::error_code ec;
    std::filesystem::create_directories(runtime_dir, ec);
    const auto lock_path = runtime_dir / (identifier + ".lock");
    const auto socket_path = runtime_dir / (identifier + ".sock");
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return fail(errno_text("open lock"));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(lock_fd);
        if (err != EWOULDBLOCK) {
            errno = err;
            return fail(errno_text("flock"));
        }
        auto answered = hand_over(socket_path, encode(args, cwd));
        if (!answered) return Acquired{Outcome::NoAnswer, nullptr, answered.error()};
        return Acquired{Outcome::HandedOver, nullptr, {}};
    }
    // The lock is ours, so a socket file left there belongs to a process that is gone.
    ::unlink(socket_path.c_str());
    sockaddr_un addr;
    if (!fill_address(socket_path, addr)) {
        ::close(lock_fd);
        return fail("duong dan socket qua dai");
    }
    const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) {
        ::close(lock_fd);
        return fail(errno_text("socket"));
    }
    const mode_t old_mask = ::umask(0077);
    const int bound = ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old_mask);
    if (bound != 0 || ::listen(listen_fd, 8) != 0) {
        const std::string text = errno_text("bind");
        ::close(listen_fd);
        ::close(lock_fd);
        return fail(text);
    }
    return Acquired{Outcome::First,
                    std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, listen_fd, socket_path, std::move(callback))),
                    {}};
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path, Callback cb)
    : m_lock_fd(lock_fd), m_listen_fd(listen_fd), m_socket_path(std::move(socket_path)), m_callback(std::move(cb)) {
    if (::pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { serve(); });
}

SingleInstance::~SingleInstance() {
    if (m_wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    ::unlink(m_socket_path.c_str());
    ::close(m_listen_fd);
    for (int fd : m_wake)
        if (fd >= 0) ::close(fd);
    ::close(m_lock_fd);
}

void SingleInstance::serve() {
    // Every client is read side by side with its own deadline and size limit, so one that
    // trickles bytes (or never closes) cannot keep a real launch waiting.
    struct Client {
        int fd;
        std::chrono::steady_clock::time_point deadline;
        std::string message;
    };
    std::vector<Client> clients;
    auto finish = [&](std::size_t i, bool complete) {
        Client c = std::move(clients[i]);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        std::vector<std::string> args;
        std::string cwd;
        if (!complete || !decode(c.message, args, cwd) || !m_callback ||
            PendingAnswer::unanswered() >= kMaxUnanswered) {
            ::close(c.fd);
            return;
        }
        auto pending = std::make_shared<PendingAnswer>(c.fd);
        try {
            m_callback(std::move(args), std::move(cwd), [pending] { pending->send(); });
        } catch (...) {
        }
    };
    while (true) {
        std::vector<pollfd> fds;
        fds.push_back({m_listen_fd, static_cast<short>(clients.size() < kMaxClients ? POLLIN : 0), 0});
        if (m_wake[0] >= 0) fds.push_back({m_wake[0], POLLIN, 0});
        const std::size_t first_client = fds.size();
        for (const auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
        int timeout = m_wake[0] >= 0 ? -1 : 200;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& c : clients) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
            const int ms = static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (m_wake[0] >= 0 && (fds[1].revents & POLLIN)) break;
        // Clients first, from the back, so erasing keeps the other indices valid.
        for (std::size_t i = clients.size(); i-- > 0;) {
            const short ev = fds[first_client + i].revents;
            if (ev & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t got = ::recv(clients[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (got <= 0) {
                    finish(i, got == 0);  // the sender closes once the whole message is out
                    continue;
                }
                clients[i].message.append(buffer, static_cast<std::size_t>(got));
                if (clients[i].message.size() > kMaxMessage) finish(i, false);
            } else if (std::chrono::steady_clock::now() >= clients[i].deadline) {
                finish(i, false);
            }
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        // Only a launch by the same user may bring our window forward.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        clients.push_back({fd, std::chrono::steady_clock::now() + kClientDeadline, {}});
    }
    for (auto& c : clients) ::close(c.fd);
}

}  // namespace zav::platform::gtk
