#pragma once
// The single-instance guard: a lock file in the runtime folder says which process came first,
// and a unix socket beside it carries a later launch's arguments and working folder to it.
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
    // Runs on the guard's own thread, once per later launch.
    using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

    // Becomes the first instance (the guard listens until destroyed) or, when another process
    // holds the lock, hands args and cwd to it and answers nullptr: this launch should end.
    // Fails when neither works; the caller then runs on its own. Any thread.
    static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& runtime_dir,
                                                           const std::string& identifier,
                                                           const std::vector<std::string>& args,
                                                           const std::string& cwd, Callback callback);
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
