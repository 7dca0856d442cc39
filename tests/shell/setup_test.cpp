// The set-up sequence through the fake framework: the order of its effects, its failures and
// the first-run patch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/database.h"
#include "shell/first_show.h"
#include "shell/i18n.h"
#include "base/log.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "support/fake_framework.h"
#include "support/files.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using zav::test::read_file;
using zav::test::write_file;

// The data directory slot is filled once per process; set-up is pointed at the same folder
// through APP_DATA_DIR, and every test clears the files set-up makes.
class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::shared_data_dir();
        clear();
        if (const char* old = std::getenv("APP_DATA_DIR")) m_old_env = old;
        ::setenv("APP_DATA_DIR", m_dir.c_str(), 1);
        m_log_start = read_file(m_dir / "logs" / "app.log").size();
    }
    void TearDown() override {
        // The warm-up thread holds the framework: end it before the framework goes.
        EXPECT_TRUE(stop_first_show_threads(std::chrono::seconds(2)));
        EXPECT_TRUE(reset_first_show_for_test(std::chrono::seconds(2)));
        set_placement_probe({});
        m_frameworks.clear();
        clear();
        if (m_old_env) ::setenv("APP_DATA_DIR", m_old_env->c_str(), 1);
        else ::unsetenv("APP_DATA_DIR");
    }
    void clear() {
        // A save still on its way would land in the next test's files.
        EXPECT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
        for (const char* name : {"settings.json", "settings.json.tmp", "settings.json.bad", "app.db", "app.db-wal",
                                 "app.db-shm", "fresh"})
            fs::remove_all(m_dir / name);
        reset_settings_for_test();
        reset_language_for_test();
        reset_database_for_test();
        start_hidden_flag() = false;
    }
    std::string new_log() const { return read_file(m_dir / "logs" / "app.log").substr(m_log_start); }
    // Each text found in the new log after the one before it.
    void expect_in_order(const std::vector<std::string>& texts) const {
        const std::string log = new_log();
        std::size_t at = 0;
        for (const auto& t : texts) {
            const auto found = log.find(t, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << t << "\n" << log;
            at = found + t.size();
        }
    }
    fs::path file() const { return m_dir / "settings.json"; }
    // A fake framework that lives until the start-up threads have ended.
    test::FakeFramework& make_fw() { return *m_frameworks.emplace_back(std::make_unique<test::FakeFramework>()); }

    std::vector<std::unique_ptr<test::FakeFramework>> m_frameworks;
    fs::path m_dir;
    std::optional<std::string> m_old_env;
    std::size_t m_log_start = 0;
};

TEST_F(Setup, FirstStartRunsEveryStepInOrder) {
    auto& fw = make_fw();
    auto main = fw.add_window("main");
    set_placement_probe([] {
        PlacementDesktop d;
        d.pointer = Point{100, 100};
        d.monitors.push_back({Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1.0, true});
        return d;
    });
    ASSERT_TRUE(setup_app(fw, false));
    expect_in_order({"[INFO] khoi dong ZAV Duza 0.1.1\n", "[INFO] CSDL: da chay buoc 1\n",
                     "[INFO] CSDL: da chay buoc 2\n", "ms] nen xong (CSDL da mo)\n", "ms] setup: xong\n"});
    EXPECT_NE(new_log().find("[DO] [+"), std::string::npos);
    EXPECT_TRUE(database_open());
    EXPECT_TRUE(fw.fake_tray().created());
    EXPECT_EQ(fw.fake_tray().menu().at(0).text, "Mở");
    EXPECT_FALSE(start_hidden_flag());
    // Placed, still hidden.
    const auto placed = main->state();
    EXPECT_FALSE(placed.visible);
    EXPECT_NE(placed.rect.left, 0);
    EXPECT_LT(placed.rect.right, 1920);
    // The first-run patch: saved and announced once.
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    auto saved = settings_from_text(read_file(file()));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->close_to_tray);
    EXPECT_EQ(saved->app["ready"], true);
    EXPECT_EQ(get_settings(), *saved);
    EXPECT_EQ(fw.events_named("settings-changed").size(), 1u);
}

TEST_F(Setup, TheFirstRunPatchIsWrittenOnce) {
    {
        auto& fw = make_fw();
        ASSERT_TRUE(setup_app(fw, false));
        EXPECT_EQ(fw.events_named("settings-changed").size(), 1u);
    }
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    const std::string first = read_file(file());
    const auto first_time = fs::last_write_time(file());
    // A second start of the program: fresh process state, the same data directory.
    EXPECT_TRUE(stop_first_show_threads(std::chrono::seconds(2)));
    EXPECT_TRUE(reset_first_show_for_test(std::chrono::seconds(2)));
    reset_settings_for_test();
    reset_language_for_test();
    reset_database_for_test();
    auto& fw = make_fw();
    ASSERT_TRUE(setup_app(fw, false));
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), first);
    EXPECT_EQ(fs::last_write_time(file()), first_time);
    EXPECT_TRUE(fw.events_named("settings-changed").empty());
    EXPECT_FALSE(get_settings().close_to_tray);
}

TEST_F(Setup, AFirstRunPatchThatCannotBeSavedIsIgnored) {
    fs::create_directories(m_dir / "settings.json.tmp" / "blocker");
    auto& fw = make_fw();
    ASSERT_TRUE(setup_app(fw, false));
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));  // the save runs on its own thread
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(app_flag("ready"));  // in force for this run
    expect_in_order({"setup: xong"});
    EXPECT_NE(new_log().find("[LOI] luu cai dat loi: "), std::string::npos) << new_log();
}

TEST_F(Setup, ALaterStartKeepsTheFileAndTheUsersChoice) {
    const std::string text = R"({"close_to_tray":true,"lang":"en","app":{"ready":true}})";
    write_file(file(), text);
    auto& fw = make_fw();
    ASSERT_TRUE(setup_app(fw, false));
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), text);
    EXPECT_TRUE(get_settings().close_to_tray);
    EXPECT_TRUE(fw.events_named("settings-changed").empty());
    // The language was chosen before the tray was built.
    EXPECT_EQ(current_language(), "en");
    EXPECT_EQ(fw.fake_tray().menu().at(0).text, "Open");
}

TEST_F(Setup, InvalidSettingsAreKeptAsideAndReplacedByTheFirstRunPatch) {
    write_file(file(), "{oops");
    auto& fw = make_fw();
    ASSERT_TRUE(setup_app(fw, false));
    EXPECT_EQ(read_file(m_dir / "settings.json.bad"), "{oops");
    Settings want = default_settings();
    want.close_to_tray = false;
    want.app["ready"] = true;
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), settings_to_pretty_json(want));
    expect_in_order({"khoi dong ", "[LOI] settings.json hong", "nen xong"});
}

TEST_F(Setup, HiddenStart) {
    struct Case {
        bool arg;
        bool setting;
        bool hidden;
    };
    for (auto c : {Case{true, false, true}, {false, true, true}, {false, false, false}, {true, true, true}}) {
        clear();
        write_file(file(), c.setting ? R"({"start_hidden":true})" : R"({"start_hidden":false})");
        auto& fw = make_fw();
        ASSERT_TRUE(setup_app(fw, c.arg));
        EXPECT_EQ(start_hidden_flag().load(), c.hidden) << c.arg << c.setting;
    }
}

TEST_F(Setup, DataDirectoryChoice) {
    // A folder that does not exist yet is made with its logs folder.
    const fs::path fresh = m_dir / "fresh" / "deeper";
    ::setenv("APP_DATA_DIR", fresh.c_str(), 1);
    {
        auto& fw = make_fw();
        ASSERT_TRUE(setup_app(fw, false));
        EXPECT_TRUE(fs::is_directory(fresh / "logs"));
    }
    // Empty APP_DATA_DIR: the framework's folder.
    clear();
    ::setenv("APP_DATA_DIR", "", 1);
    {
        auto& fw = make_fw();
        fw.set_app_data_dir(m_dir);
        EXPECT_TRUE(setup_app(fw, false));
    }
    // Neither: fatal, and nothing else is done.
    clear();
    ::unsetenv("APP_DATA_DIR");
    {
        auto& fw = make_fw();
        fw.set_app_data_dir(std::nullopt);
        EXPECT_FALSE(setup_app(fw, false));
        EXPECT_FALSE(fw.fake_tray().created());
        EXPECT_FALSE(database_open());
    }
}

TEST_F(Setup, LogsFolderThatCannotBeMadeIsFatal) {
    const fs::path blocker = m_dir / "fresh";
    write_file(blocker, "a file, not a folder");
    ::setenv("APP_DATA_DIR", blocker.c_str(), 1);
    auto& fw = make_fw();
    EXPECT_FALSE(setup_app(fw, false));
    EXPECT_FALSE(fw.fake_tray().created());
    EXPECT_FALSE(database_open());
    EXPECT_EQ(new_log(), "");
}

TEST_F(Setup, TrayFailureIsFatalAfterTheEarlierSteps) {
    write_file(file(), R"({"autostart":true})");
    auto& fw = make_fw();
    fw.fake_tray().set_failure("khong co khay");
    auto st = setup_app(fw, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "khong co khay");
    EXPECT_TRUE(database_open());             // step 6 ran
    EXPECT_TRUE(fw.fake_autostart().enabled());  // step 7 ran
    EXPECT_FALSE(start_hidden_flag());           // step 9 did not
    EXPECT_EQ(new_log().find("nen xong"), std::string::npos);
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), R"({"autostart":true})");  // no first-run patch
}

TEST_F(Setup, DatabaseAndAutostartFailuresAreOnlyLogged) {
    write_file(m_dir / "app.db", std::string(2048, 'z'));
    write_file(file(), R"({"autostart":true})");
    auto& fw = make_fw();
    fw.fake_autostart().set_failure("bi chan");
    ASSERT_TRUE(setup_app(fw, false));
    EXPECT_FALSE(database_open());
    EXPECT_TRUE(fw.fake_tray().created());
    expect_in_order({"[LOI] CSDL loi: ", "[LOI] autostart loi: bi chan", "setup: xong"});
    EXPECT_EQ(app_flag("ready"), true);
    auto r = with_db([](sqlite3*) { return 0; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "CSDL chua mo");
}

}  // namespace
}  // namespace zav
