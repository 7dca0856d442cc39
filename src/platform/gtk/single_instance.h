#pragma once
// The single-instance guard: a lock file in the runtime folder says which process came first,
// and a unix socket beside it carries a later launch's arguments and working folder to it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace zav::platform::gtk {

class SingleInstance {
public:
    // Called once the first instance has acted on a later launch; any thread, at most once.
    // Dropping it uncalled tells the later launch that no answer will come.
    using Answer = std::function<void()>;
    // Runs on the guard's own thread, once per later launch.
    using Callback = std::function<void(std::vector<std::string> args, std::string cwd, Answer answer)>;

    // How long a later launch waits for the first instance to answer, connection included.
    static constexpr std::chrono::milliseconds kAnswerWait{2000};

    enum class Outcome {
        First,       // this launch holds the lock; guard listens until destroyed
        HandedOver,  // the first instance took this launch: it should end
        NoAnswer,    // another process holds the lock but did not answer in time (error says how)
    };
    struct Acquired {
        Outcome outcome = Outcome::First;
        std::unique_ptr<SingleInstance> guard;
        std::string error;
    };

    // Becomes the first instance or, when another process holds the lock, hands args and cwd to
    // it and waits at most kAnswerWait for its answer. Fails when the lock itself cannot be
    // used; the caller then runs on its own. Any thread.
    static Result<Acquired> acquire(const std::filesystem::path& runtime_dir, const std::string& identifier,
                                    const std::vector<std::string>& args, const std::string& cwd, Callback callback);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Encodes and decodes the hand-over message (exposed for tests).
    static std::string encode(const std::vector<std::string>& args, const std::string& cwd);
    static bool decode(const std::string& text, std::vector<std::string>& args, std::string& cwd);

private:
    SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path, Callback cb);
    void serve();
    int m_lock_fd;
    int m_listen_fd;
    int m_wake[2] = {-1, -1};
    std::filesystem::path m_socket_path;
    Callback m_callback;
    std::thread m_thread;
};

}  // namespace zav::platform::gtk
