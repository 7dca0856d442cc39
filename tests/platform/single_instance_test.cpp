// The single-instance guard: the first launch keeps the lock, a later one hands its arguments
// over and is told to end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/gtk/single_instance.h"

namespace zav::platform::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::vector<std::string>, std::string>> got;
    SingleInstance::Callback callback() {
        return [this](std::vector<std::string> args, std::string cwd, SingleInstance::Answer answer) {
            {
                std::lock_guard lock(m);
                got.emplace_back(std::move(args), std::move(cwd));
                cv.notify_all();
            }
            answer();
        };
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 5s, [&] { return got.size() >= n; });
    }
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(::testing::TempDir()) / ("zav_single_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // The address of the guard's socket in the test folder.
    sockaddr_un socket_address() const {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (m_dir / "vn.zav.test.sock").string();
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        return addr;
    }
    fs::path m_dir;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverToTheFirst) {
    Inbox inbox;
    auto first = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav", "a"}, "/one", inbox.callback());
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->outcome, SingleInstance::Outcome::First);

    Inbox unused;
    auto second =
        SingleInstance::acquire(m_dir, "vn.zav.test", {"zav", "--page=settings", "x y"}, "/two", unused.callback());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->outcome, SingleInstance::Outcome::HandedOver) << second->error;
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got[0].first, (std::vector<std::string>{"zav", "--page=settings", "x y"}));
    EXPECT_EQ(inbox.got[0].second, "/two");

    // Once the first instance is gone, the next launch is first again.
    first->guard.reset();
    auto third = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav"}, "/three", inbox.callback());
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(third->outcome, SingleInstance::Outcome::First);
}

TEST_F(SingleInstanceTest, ARestartAfterACrashIgnoresTheStaleSocket) {
    fs::create_directories(m_dir);
    // A socket file without a process behind it, as a crash leaves it.
    { std::ofstream(m_dir / "vn.zav.test.sock") << "stale"; }
    Inbox inbox;
    auto first = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav"}, "/", inbox.callback());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->outcome, SingleInstance::Outcome::First);
    auto second = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav", "b"}, "/", inbox.callback());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->outcome, SingleInstance::Outcome::HandedOver) << second->error;
    EXPECT_TRUE(inbox.wait_for(1));
}

// Clients that trickle bytes or say nothing at all do not keep a real launch out.
TEST_F(SingleInstanceTest, ASlowClientDoesNotHoldTheSocket) {
    Inbox inbox;
    auto first = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav"}, "/", inbox.callback());
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->outcome, SingleInstance::Outcome::First);
    auto connect_raw = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = socket_address();
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    const int silent = connect_raw();
    const int slow = connect_raw();
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string text = R"({"args":["zav","slow"],"cwd":"/"})";
        for (std::size_t i = 0; !done && i < text.size(); ++i) {
            (void)::send(slow, &text[i], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(300ms);
        }
    });
    std::this_thread::sleep_for(100ms);
    auto second = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav", "real"}, "/two", inbox.callback());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->outcome, SingleInstance::Outcome::HandedOver) << second->error;
    EXPECT_TRUE(inbox.wait_for(1));
    done = true;
    trickle.join();
    ::close(slow);
    ::close(silent);
    std::lock_guard lock(inbox.m);
    ASSERT_FALSE(inbox.got.empty());
    EXPECT_EQ(inbox.got[0].first, (std::vector<std::string>{"zav", "real"}));
    for (const auto& [args, cwd] : inbox.got) EXPECT_NE(args, (std::vector<std::string>{"zav", "slow"}));
}

// A first instance that holds the lock but never acts on a launch (stopped, or its main loop
// hung) is left alone: the later launch gives up after the answer wait and says so.
TEST_F(SingleInstanceTest, AFirstInstanceThatDoesNotAnswerIsReported) {
    struct Case {
        const char* name;
        bool keep_answer;  // true: the answer is held and never sent; false: it is dropped
    };
    for (const Case c : {Case{"hung", true}, Case{"dropped", false}}) {
        SCOPED_TRACE(c.name);
        std::mutex m;
        std::vector<SingleInstance::Answer> held;
        auto first = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav"}, "/",
                                             [&](std::vector<std::string>, std::string, SingleInstance::Answer a) {
                                                 std::lock_guard lock(m);
                                                 if (c.keep_answer) held.push_back(std::move(a));
                                             });
        ASSERT_TRUE(first) << first.error();
        ASSERT_EQ(first->outcome, SingleInstance::Outcome::First);
        auto second = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav", "b"}, "/", nullptr);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second->outcome, SingleInstance::Outcome::NoAnswer);
        EXPECT_FALSE(second->error.empty());
        {
            // An answer that comes after the launch gave up reaches nobody and harms nothing.
            std::lock_guard lock(m);
            for (auto& a : held) a();
        }
        first->guard.reset();
    }
}

// A stopped instance: its lock is held and its socket listens, but nothing accepts.
TEST_F(SingleInstanceTest, AStoppedInstanceIsReportedAndKeepsItsLock) {
    fs::create_directories(m_dir);
    const int lock_fd = ::open((m_dir / "vn.zav.test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_fd, 0);
    ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
    const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = socket_address();
    ASSERT_EQ(::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listen_fd, 1), 0);
    // More launches than the backlog holds: none of them may block past the wait.
    std::vector<std::thread> launches;
    std::atomic<int> no_answer{0};
    for (int i = 0; i < 4; ++i)
        launches.emplace_back([&] {
            auto later = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav"}, "/", nullptr);
            if (later && later->outcome == SingleInstance::Outcome::NoAnswer) ++no_answer;
        });
    for (auto& t : launches) t.join();
    EXPECT_EQ(no_answer, 4);
    EXPECT_TRUE(fs::exists(m_dir / "vn.zav.test.sock"));
    ::close(listen_fd);
    ::close(lock_fd);
}

TEST(SingleInstanceMessage, RoundTripsAndRejectsGarbage) {
    std::vector<std::string> args;
    std::string cwd;
    ASSERT_TRUE(SingleInstance::decode(SingleInstance::encode({"a", "b \"c\""}, "/x"), args, cwd));
    EXPECT_EQ(args, (std::vector<std::string>{"a", "b \"c\""}));
    EXPECT_EQ(cwd, "/x");
    EXPECT_FALSE(SingleInstance::decode("not json", args, cwd));
    EXPECT_FALSE(SingleInstance::decode("{\"cwd\":\"/\"}", args, cwd));
    EXPECT_FALSE(SingleInstance::decode("{\"args\":[" + std::string(20000, '[') + "]}", args, cwd));
}

}  // namespace
}  // namespace zav::platform::gtk
