/*
 * Sends the base commands through invoke_router on a fake framework and checks the JSON answers
 * and what the commands leave behind: settings, events, window states, log lines and exit
 * requests. Settings, language and command line outlive a single test, so the fixture resets them
 * before and after each one. Commands go through ok(), which names a calling window and fails the
 * test on an error answer. The start page parser is tested directly, without the framework.
 */
#include "shell/base_commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "shell/first_show.h"
#include "shell/i18n.h"
#include "shell/settings.h"
#include "support/fake_framework.h"
#include "support/files.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using zav::test::read_file;
using test::FakeFramework;
using namespace std::chrono_literals;

class BaseCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data directory slot is filled once per process; whoever comes first wins, so the
        // tests read it back instead of assuming their own folder.
        const fs::path dir = fs::path(::testing::TempDir()) / ("zav_shell_tests_" + std::to_string(::getpid()));
        fs::create_directories(dir / "logs");
        set_data_dir(dir);
        // data_dir() may be a folder that was set earlier in the process, so its logs folder is
        // made as well as the one below dir.
        fs::create_directories(data_dir() / "logs");
        reset_settings_for_test();
        reset_language_for_test();
        set_command_line({});
        platform::set_framework(&fw);
        main = fw.add_window("main");
        fw.set_invoke_handler(invoke_router);
    }
    void TearDown() override {
        // Comes first, and while fw is still alive: the fixture's members are destroyed only after
        // TearDown, so first-show work still going on can use the framework.
        reset_first_show_for_test(5s);
        set_command_line({});
        reset_settings_for_test();
        reset_language_for_test();
    }

    // label picks the window the command seems to come from, which decides what win_action acts
    // on. The answer is waited for before it is read, and an error answer fails the test with the
    // command's name and text.
    Json ok(const std::string& command, const Json& args = Json::object(), const std::string& label = "main") {
        auto answer = fw.invoke(command, args, label);
        EXPECT_TRUE(answer->wait());
        EXPECT_FALSE(answer->is_error()) << command << ": " << answer->text();
        return answer->json();
    }

    FakeFramework fw;
    std::shared_ptr<test::FakeWindow> main;
};

TEST(StartPage, FirstPageArgumentWins) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> page;
    };
    // Only the exact lower-case prefix "--page=" counts, and the first match wins. The value is
    // all that follows the first equals sign, so "--page=a=b" gives "a=b". An empty value is still
    // a value: "--page=" gives an empty string, while no match gives nullopt.
    const Case cases[] = {
        {{"/usr/bin/zav-duza"}, std::nullopt},
        {{"/usr/bin/zav-duza", "--page=settings", "--page=about"}, "settings"},
        {{"/usr/bin/zav-duza", "--page="}, ""},
        {{"/usr/bin/zav-duza", "--hidden", "--page=about"}, "about"},
        {{"/usr/bin/zav-duza", "--page", "-page=about", "--PAGE=about"}, std::nullopt},
        {{"/usr/bin/zav-duza", "--page=a=b"}, "a=b"},
    };
    for (const auto& c : cases) EXPECT_EQ(start_page_from_args(c.args), c.page) << ::testing::PrintToString(c.args);
}

TEST_F(BaseCommandsTest, CoreInfoDescribesTheProgram) {
    set_command_line({"/usr/bin/zav-duza", "--page=settings", "--page=about"});
    const Json info = ok("core_info");
    EXPECT_EQ(info["name"], "ZAV Duza");
    EXPECT_EQ(info["version"], "0.1.1");
    EXPECT_EQ(info["identifier"], fw.config().identifier);
    EXPECT_EQ(info["dataDir"], data_dir().string());
    // JSON arrays compare element by element, so the order of the names is checked too.
    EXPECT_EQ(info["accents"], (Json{"auto", "amber", "indigo", "teal", "sapphire", "radiant", "arcane", "dire", "rose"}));
    EXPECT_EQ(info["themes"], (Json{"dark", "light", "system"}));
    EXPECT_EQ(info["startPage"], "settings");

    set_command_line({"/usr/bin/zav-duza", "--page="});
    // The answer keeps two cases apart: an empty page value comes back as an empty string, a
    // missing argument as null.
    EXPECT_EQ(ok("core_info")["startPage"], "");
    set_command_line({"/usr/bin/zav-duza"});
    EXPECT_TRUE(ok("core_info")["startPage"].is_null());

    EXPECT_NE(read_file(data_dir() / "logs" / "app.log").find("giao dien: goi lenh dau tien (core_info)"),
              std::string::npos);
}

TEST_F(BaseCommandsTest, I18nGetServesARequestedKnownLanguageOrTheCurrentOne) {
    struct Case {
        Json args;
        const char* current;  // nullptr: never set
        const char* served;
    };
    // A request counts only when it is exactly "vi" or "en". A missing, null, empty, upper-case or
    // unknown value falls back to the current language, which is "vi" until one is set: "fr" with
    // "en" current serves "en", and "EN" with none set serves "vi".
    const Case cases[] = {
        {Json::object(), nullptr, "vi"},        {{{"lang", nullptr}}, nullptr, "vi"},
        {{{"lang", "en"}}, nullptr, "en"},      {{{"lang", "vi"}}, "en", "vi"},
        {{{"lang", "EN"}}, nullptr, "vi"},      {{{"lang", "fr"}}, "en", "en"},
        {{{"lang", nullptr}}, "en", "en"},      {{{"lang", ""}}, "en", "en"},
    };
    for (const auto& c : cases) {
        reset_language_for_test();
        if (c.current) set_language(c.current);
        const Json answer = ok("i18n_get", c.args);
        EXPECT_EQ(answer["lang"], c.served) << c.args.dump();
        EXPECT_EQ(answer["dict"], i18n_dictionary(c.served)) << c.args.dump();
        EXPECT_EQ(answer["fallback"], i18n_dictionary("vi"));
        EXPECT_EQ(answer["languages"],
                  (Json::parse(R"([{"code":"vi","name":"Tiếng Việt"},{"code":"en","name":"English"}])")));
        // Asking never changes the current language.
        EXPECT_EQ(current_language(), c.current ? c.current : "vi");
    }
}

TEST_F(BaseCommandsTest, SettingsGetAndSetAnswerTheRecord) {
    EXPECT_EQ(ok("settings_get"), Json::parse(settings_to_json(get_settings())));
    const Json after = ok("settings_set", {{"patch", {{"theme", "light"}}}});
    EXPECT_EQ(after["theme"], "light");
    EXPECT_EQ(get_settings().theme, "light");
    // The settings_get above sends no event, so the single one here belongs to settings_set.
    EXPECT_EQ(fw.events_named("settings-changed").size(), 1u);
}

TEST_F(BaseCommandsTest, ABadPatchKeepsTheRecordButStillSavesAndEmits) {
    const Settings before = get_settings();
    // With the old file gone, the one found below must have been written after this point, which
    // shows that a refused patch still saves.
    fs::remove(data_dir() / "settings.json");
    // A wrong type in one member drops the whole patch, the good member included.
    const Json answer = ok("settings_set", {{"patch", {{"theme", "light"}, {"autostart", "yes"}}}});
    EXPECT_EQ(answer, Json::parse(settings_to_json(before)));
    EXPECT_EQ(get_settings(), before);
    // The save may finish after the command has answered, so it is waited for before the file is
    // read.
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    ASSERT_TRUE(fs::exists(data_dir() / "settings.json"));
    EXPECT_EQ(Json::parse(read_file(data_dir() / "settings.json")), Json::parse(settings_to_json(before)));
    ASSERT_EQ(fw.events_named("settings-changed").size(), 1u);

    // A patch that is not an object is not an argument error either.
    EXPECT_EQ(ok("settings_set", {{"patch", "light"}}), Json::parse(settings_to_json(before)));
    // The count goes from 1 to 2: a patch of the wrong shape is announced like any other.
    EXPECT_EQ(fw.events_named("settings-changed").size(), 2u);
}

TEST_F(BaseCommandsTest, WinActionActsOnTheCallingWindow) {
    auto editor = fw.add_window("editor-1");
    struct Case {
        const char* action;
        bool visible, minimized, maximized;
    };
    // Each row starts from the state the previous row left.
    const Case cases[] = {
        {"max", true, false, true},   {"max", true, false, false}, {"min", true, true, false},
        {"hide", false, true, false}, {"Max", false, true, false}, {"", false, true, false},
    };
    auto s = editor->state();
    s.visible = true;
    editor->set_state(s);
    // "max" toggles, so the second one restores the window. "min" sets only the minimized flag,
    // and "hide" clears only visible, which is why minimized stays true to the end. "Max" and the
    // empty string match no action: they change nothing, yet still answer null.
    for (const auto& c : cases) {
        EXPECT_TRUE(ok("win_action", {{"action", c.action}}, "editor-1").is_null());
        const auto st = editor->state();
        EXPECT_EQ(st.visible, c.visible) << c.action;
        EXPECT_EQ(st.minimized, c.minimized) << c.action;
        EXPECT_EQ(st.maximized, c.maximized) << c.action;
    }
    EXPECT_FALSE(main->state().maximized) << "only the calling window is touched";

    // "close" goes through the window-event handler, which may refuse.
    int close_events = 0;
    fw.set_window_event_handler([&](platform::Framework&, platform::WindowEvent& ev) {
        if (ev.kind == platform::WindowEvent::Kind::CloseRequested) {
            ++close_events;
            // The refusal leaves the window in place, so below the close request is counted once
            // and "editor-1" can still be found.
            ev.prevent_close();
        }
    });
    EXPECT_TRUE(ok("win_action", {{"action", "close"}}, "editor-1").is_null());
    EXPECT_EQ(close_events, 1);
    EXPECT_EQ(editor->state().close_requests, 1);
    EXPECT_TRUE(fw.window("editor-1"));

    // A window that is gone answers null as well.
    EXPECT_TRUE(ok("win_action", {{"action", "max"}}, "editor-9").is_null());
}

TEST_F(BaseCommandsTest, QuitAppAsksForExitZero) {
    EXPECT_TRUE(ok("quit_app").is_null());
    // The fake notes the request and the process runs on; exactly one request, with code 0, is
    // expected.
    EXPECT_EQ(fw.exit_requests(), std::vector<int>{0});
}

TEST_F(BaseCommandsTest, UiReadyAnswersAtOnceAndLogs) {
    start_hidden_flag() = true;  // keeps the window hidden, so nothing waits
    EXPECT_TRUE(ok("ui_ready").is_null());
    // ui_ready answers before the first show need be finished, so this must succeed before the log
    // and the bar window are checked.
    EXPECT_TRUE(reset_first_show_for_test(5s));
    // The flag outlives the test and has to be put back, but only after the first show is handled,
    // or the window might be shown after all.
    start_hidden_flag() = false;
    EXPECT_NE(read_file(data_dir() / "logs" / "app.log").find("giao dien: ui_ready (hien cua so)"), std::string::npos);
    // SetUp adds only "main", so a "bar" window found here was created by the first show.
    EXPECT_TRUE(fw.window("bar")) << "the configured bar is created once the first show is handled";
}

}  // namespace
}  // namespace zav
