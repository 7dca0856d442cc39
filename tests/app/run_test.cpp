// The run routine's pieces that can be checked without starting a desktop: the --hidden rule,
// the application spec it registers, and the main-window helpers it owns.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <gtest/gtest.h>

#include "app/run.h"
#include "base/test_mode.h"
#include "shell/main_window.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

TEST(RunHiddenArg, OnlyAnExactArgumentCounts) {
    struct Case {
        std::vector<std::string> args;
        bool hidden;
    };
    const Case cases[] = {
        {{"zav-duza"}, false},
        {{"zav-duza", "--hidden"}, true},
        {{"zav-duza", "--page=settings", "--hidden", "--from-ostrel"}, true},
        {{"--hidden"}, true},  // the program path is walked too
        {{"zav-duza", "--Hidden"}, false},
        {{"zav-duza", "--HIDDEN"}, false},
        {{"zav-duza", "--hidden=1"}, false},
        {{"zav-duza", "--hiddenx"}, false},
        {{"zav-duza", "-hidden"}, false},
        {{"zav-duza", " --hidden"}, false},
        {{"zav-duza", "--hidden "}, false},
        {{"zav-duza", "hidden"}, false},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        EXPECT_EQ(has_hidden_arg(c.args), c.hidden) << joined;
    }
}

TEST(RunAppSpec, RegistersEveryServiceAndHandler) {
    const std::vector<std::string> args{"zav-duza", "--hidden"};
    const auto spec = make_app_spec(args, true);
    EXPECT_EQ(spec.args, args);
    // Single instance exactly outside test mode.
    EXPECT_EQ(static_cast<bool>(spec.single_instance), !test_mode());
    EXPECT_EQ(spec.autostart_args, std::vector<std::string>{"--hidden"});
    EXPECT_TRUE(spec.on_shortcut);
    EXPECT_TRUE(spec.setup);
    EXPECT_TRUE(spec.on_window_event);
    EXPECT_TRUE(spec.invoke);
    ASSERT_EQ(spec.schemes.size(), 1u);
    EXPECT_EQ(spec.schemes[0].first, "shot");
}

TEST(RunAppSpec, ShotSchemeAnswersAnUnknownItemWithNotFound) {
    const auto spec = make_app_spec({"zav-duza"}, false);
    ASSERT_EQ(spec.schemes.size(), 1u);
    EXPECT_EQ(spec.schemes[0].first, "shot");
    // The thumbnail workers answer on their own threads, possibly after this test has ended.
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        int calls = 0;
        int status = 0;
    };
    auto answer = std::make_shared<Answer>();
    spec.schemes[0].second(platform::SchemeRequest{"shot://localhost/987654", "/987654", "main"},
                           [answer](platform::SchemeResponse r) {
                               std::lock_guard lock(answer->m);
                               ++answer->calls;
                               answer->status = r.status;
                               answer->cv.notify_all();
                           });
    std::unique_lock lock(answer->m);
    ASSERT_TRUE(answer->cv.wait_for(lock, std::chrono::seconds(10), [&] { return answer->calls > 0; }));
    EXPECT_EQ(answer->calls, 1);
    EXPECT_EQ(answer->status, 404);
}

TEST(RunAppSpec, UnknownCommandIsLeftToTheFramework) {
    const auto spec = make_app_spec({"zav-duza"}, false);
    test::FakeFramework fw;
    fw.set_invoke_handler(spec.invoke);
    auto answer = fw.invoke("no_such_command");
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->text(), "command no_such_command not found");
}

// main_shown only ever goes from false to true and other cases of this binary may have set it,
// so the case without a main window checks that the flag did not change.
TEST(MainWindow, ShowWithoutMainDoesNothingThenASecondLaunchShowsIt) {
    test::FakeFramework fw;
    const bool before = main_shown().load();
    show_main_window(fw);
    EXPECT_EQ(main_shown().load(), before);

    test::FakeWindowState s;
    s.minimized = true;
    auto main = fw.add_window("main", s);
    on_second_instance(fw, {"zav-duza", "--whatever"}, "/tmp");
    const auto st = main->state();
    EXPECT_TRUE(main_shown().load());
    EXPECT_FALSE(st.minimized);
    EXPECT_TRUE(st.visible);
    EXPECT_EQ(st.focus_calls, 1);
}

}  // namespace
}  // namespace zav
