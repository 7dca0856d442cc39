// The single-instance guard: the first launch keeps the lock, a later one hands its arguments
// over and is told to end.
#include <gtest/gtest.h>
#include <unistd.h>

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
        return [this](std::vector<std::string> args, std::string cwd) {
            std::lock_guard lock(m);
            got.emplace_back(std::move(args), std::move(cwd));
            cv.notify_all();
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
    fs::path m_dir;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverToTheFirst) {
    Inbox inbox;
    auto first = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav", "a"}, "/one", inbox.callback());
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(*first);

    Inbox unused;
    auto second =
        SingleInstance::acquire(m_dir, "vn.zav.test", {"zav", "--page=settings", "x y"}, "/two", unused.callback());
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second) << "the later launch must end";
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got[0].first, (std::vector<std::string>{"zav", "--page=settings", "x y"}));
    EXPECT_EQ(inbox.got[0].second, "/two");

    // Once the first instance is gone, the next launch is first again.
    first->reset();
    auto third = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav"}, "/three", inbox.callback());
    ASSERT_TRUE(third) << third.error();
    EXPECT_TRUE(*third);
}

TEST_F(SingleInstanceTest, ARestartAfterACrashIgnoresTheStaleSocket) {
    fs::create_directories(m_dir);
    // A socket file without a process behind it, as a crash leaves it.
    { std::ofstream(m_dir / "vn.zav.test.sock") << "stale"; }
    Inbox inbox;
    auto first = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav"}, "/", inbox.callback());
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(*first);
    auto second = SingleInstance::acquire(m_dir, "vn.zav.test", {"zav", "b"}, "/", inbox.callback());
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second);
    EXPECT_TRUE(inbox.wait_for(1));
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
