// The settings store: loading settings.json, patches, durable saves and their side effects.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "shell/i18n.h"
#include "base/log.h"
#include "shell/settings.h"
#include "shell/tray.h"
#include "support/fake_framework.h"
#include "support/files.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using zav::test::read_file;
using zav::test::write_file;

// The data directory slot is filled once per process, so every test of this binary shares one
// folder and clears the files it looks at.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::shared_data_dir();
        // A save still on its way would land in this test's files.
        ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
        for (const char* name : {"settings.json", "settings.json.tmp", "settings.json.bad"}) fs::remove_all(m_dir / name);
        reset_settings_for_test();
        reset_language_for_test();
        m_log_start = log_size();
    }
    void TearDown() override {
        EXPECT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
        for (const char* name : {"settings.json", "settings.json.tmp", "settings.json.bad"}) fs::remove_all(m_dir / name);
        reset_settings_for_test();
        reset_language_for_test();
    }
    std::uintmax_t log_size() {
        std::error_code ec;
        auto n = fs::file_size(m_dir / "logs" / "app.log", ec);
        return ec ? 0 : n;
    }
    // The log written since the test began.
    std::string new_log() {
        std::string all = read_file(m_dir / "logs" / "app.log");
        return m_log_start <= all.size() ? all.substr(m_log_start) : all;
    }
    fs::path file() const { return m_dir / "settings.json"; }

    fs::path m_dir;
    std::uintmax_t m_log_start = 0;
};

// An array holding an array ... depth levels deep: "[[[]]]" for 3.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(SettingsStore, LoadTable) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        bool unusable;                    // kept as settings.json.bad, logged
        std::function<void(Settings&)> expect;
    };
    auto same = [](Settings&) {};
    const Case cases[] = {
        {"missing", std::nullopt, false, same},
        {"invalid json", "{theme: dark", true, same},
        {"bom", "\xEF\xBB\xBF{\"theme\":\"light\"}", true, same},
        {"duplicate", R"({"theme":"light","theme":"system"})", true, same},
        {"null member", R"({"theme":"light","font_scale":null})", true, same},
        {"wrong type", R"({"theme":"light","autostart":"yes"})", true, same},
        {"app not object", R"({"app":[1]})", true, same},
        {"trailing text", R"({"theme":"light"} // x)", true, same},
        {"not utf-8", "{\"theme\":\"light\xC0\"}", true, same},
        {"empty file", "", true, same},
        {"nan literal", R"({"font_scale":NaN})", true, same},
        {"only theme", R"({"theme":"light"})", false, [](Settings& s) { s.theme = "light"; }},
        {"scale 1e40", R"({"font_scale":1e40})", false, same},
        {"scale 0.5", R"({"font_scale":0.5})", false, [](Settings& s) { s.font_scale = 0.85f; }},
        {"scale 2", R"({"font_scale":2})", false, [](Settings& s) { s.font_scale = 1.3f; }},
        {"scale 1.15", R"({"font_scale":1.15})", false, [](Settings& s) { s.font_scale = 1.15f; }},
        {"bad choices", R"({"theme":"blue","accent":"x","lang":"EN"})", false, same},
        {"unknown members", R"({"zzz":null,"lang":"en","x":1,"x":2})", false, [](Settings& s) { s.lang = "en"; }},
        {"fps number", R"({"app":{"fps":60}})", false, [](Settings& s) { s.app["fps"] = 60; }},
        {"partial keys", R"({"app":{"keys":{"region":"Ctrl+A"}}})", false,
         [](Settings& s) { s.app["keys"] = Json::parse(R"({"region":"Ctrl+A"})"); }},
        {"empty app", R"({"app":{}})", false, same},
        // Nesting past the limit is an unusable file, however deep: the start goes on with the
        // defaults. At the limit it still loads.
        {"app nested 20000 deep", R"({"app":{"x":)" + nested(20000) + "}}", true, same},
        {"file nested 64 deep", R"({"app":{"x":)" + nested(62) + "}}", false,
         [](Settings& s) { s.app["x"] = Json::parse(nested(62)); }},
        {"file nested 65 deep", R"({"app":{"x":)" + nested(63) + "}}", true, same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.text) write_file(file(), *c.text);
        load_settings();
        Settings want = default_settings();
        c.expect(want);
        EXPECT_EQ(get_settings(), want) << settings_to_json(get_settings());
        EXPECT_EQ(current_language(), want.lang);
        // The load never writes settings.json; an unusable one is renamed aside.
        ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
        if (c.text && !c.unusable) EXPECT_EQ(read_file(file()), *c.text);
        else EXPECT_FALSE(fs::exists(file()));
        EXPECT_EQ(fs::exists(m_dir / "settings.json.bad"), c.unusable);
        if (c.unusable) {
            EXPECT_EQ(read_file(m_dir / "settings.json.bad"), *c.text);
            EXPECT_NE(new_log().find("[LOI] settings.json hong"), std::string::npos) << new_log();
        } else {
            EXPECT_EQ(new_log(), "");
        }
    }
}

// Whatever stands under the settings' name, the load neither blocks nor reads it without
// bound; it is renamed aside whole, and the start goes on with the defaults.
TEST_F(SettingsStore, DamagedDataFolderEntriesAreRenamedAside) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> kept;  // what the .bad entry must be
        const char* why;                            // in the log line
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }, "khong phai tep thuong"},
        {"directory",
         [](const fs::path& p) {
             fs::create_directories(p);
             write_file(p / "inside", "x");
         },
         [](const fs::path& p) { return read_file(p / "inside") == "x"; }, "khong phai tep thuong"},
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         [](const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }, "khong phai tep thuong"},
        {"1 GiB sparse file",
         [](const fs::path& p) {
             write_file(p, "{}");
             fs::resize_file(p, std::uintmax_t(1) << 30);
         },
         [](const fs::path& p) { return fs::file_size(p) == (std::uintmax_t(1) << 30); }, "tep qua lon"},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); },
         [](const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }, "khong doc duoc: No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.make(file());
        load_settings();
        EXPECT_EQ(get_settings(), default_settings());
        EXPECT_FALSE(fs::exists(fs::symlink_status(file())));
        EXPECT_TRUE(c.kept(m_dir / "settings.json.bad"));
        EXPECT_NE(new_log().find(std::string("[LOI] settings.json hong (") + c.why), std::string::npos) << new_log();
        EXPECT_NE(new_log().find("da giu lai settings.json.bad"), std::string::npos) << new_log();
        // The first save then writes a fresh file in its place.
        test::FakeFramework fw;
        apply_settings(fw, Json::object());
        ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
        EXPECT_EQ(read_file(file()), settings_to_pretty_json(default_settings()));
        EXPECT_TRUE(c.kept(m_dir / "settings.json.bad"));
    }
}

// A damaged file that cannot be renamed aside is never written over: the run keeps its
// settings in memory only, and says so in the log.
TEST_F(SettingsStore, ADamagedFileThatCannotBeKeptAsideIsNeverOverwritten) {
    fs::create_directories(m_dir / "settings.json.bad" / "older");  // a rename cannot replace it
    write_file(file(), "{\"lang\":\"en\", broken");
    load_settings();
    EXPECT_EQ(get_settings(), default_settings());
    EXPECT_NE(new_log().find("khong giu lai duoc: "), std::string::npos) << new_log();
    EXPECT_NE(new_log().find("khong ghi de settings.json"), std::string::npos) << new_log();
    test::FakeFramework fw;
    EXPECT_EQ(apply_settings(fw, Json::parse(R"({"theme":"light"})")).theme, "light");
    EXPECT_FALSE(save_settings(get_settings()));
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), "{\"lang\":\"en\", broken");
    EXPECT_FALSE(fs::exists(m_dir / "settings.json.tmp"));
    // The next start that can keep it aside does so, and saves again.
    fs::remove_all(m_dir / "settings.json.bad");
    load_settings();
    EXPECT_EQ(read_file(m_dir / "settings.json.bad"), "{\"lang\":\"en\", broken");
    EXPECT_TRUE(save_settings(get_settings()));
}

// A file the program may not read (another owner, mode 000) is kept aside by a rename, which
// needs no read access; it is never replaced by the defaults unkept. Root reads every file, so
// the load runs in a child that has given up root.
TEST_F(SettingsStore, AnUnreadableFileIsRenamedAsideUnread) {
    const std::string text = R"({"lang":"en","app":{"recKind":"window"}})";
    write_file(file(), text);
    ASSERT_EQ(::chmod(file().c_str(), 0), 0);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give up";
    struct stat dir_st {};
    ASSERT_EQ(::stat(m_dir.c_str(), &dir_st), 0);
    ASSERT_EQ(::chmod(m_dir.c_str(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe work would be strictly right after fork in a threaded process;
        // the store's own calls are what is tested, and a failure only ends this child.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        if (::open(file().c_str(), O_RDONLY) >= 0) ::_exit(11);  // really unreadable now
        load_settings();
        if (!(get_settings() == default_settings())) ::_exit(12);
        if (!save_settings(get_settings())) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(m_dir.c_str(), dir_st.st_mode & 07777);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const fs::path bad = m_dir / "settings.json.bad";
    ::chmod(bad.c_str(), 0600);
    EXPECT_EQ(read_file(bad), text);
    EXPECT_EQ(read_file(file()), settings_to_pretty_json(default_settings()));
}

TEST_F(SettingsStore, TypedReaders) {
    write_file(file(), R"({"app":{"fps":60,"mic":1,"dir":null,"delay":true,"recKind":"screen"}})");
    load_settings();
    EXPECT_EQ(app_text("fps"), "");
    EXPECT_FALSE(app_flag("mic"));
    EXPECT_EQ(app_text("dir"), "");
    EXPECT_TRUE(app_flag("delay"));
    EXPECT_EQ(app_text("recKind"), "screen");
    EXPECT_FALSE(app_flag("nothing"));
    EXPECT_FALSE(app_setting("nothing").has_value());
    ASSERT_TRUE(app_setting("keys").has_value());
    EXPECT_EQ((*app_setting("keys"))["region"], "Ctrl+Shift+Digit1");
    reset_settings_for_test();
    EXPECT_EQ(app_text("fps"), "30");
}

TEST_F(SettingsStore, ABadFileIsReplacedOnlyByASaveAndTheOldCopyIsKept) {
    write_file(m_dir / "settings.json.bad", "older");
    write_file(file(), "{broken");
    load_settings();
    EXPECT_EQ(read_file(m_dir / "settings.json.bad"), "{broken");
    test::FakeFramework fw;
    apply_settings(fw, Json::object());
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), settings_to_pretty_json(default_settings()));
    EXPECT_EQ(read_file(m_dir / "settings.json.bad"), "{broken");
}

TEST_F(SettingsStore, ApplyMergesAndAnnounces) {
    test::FakeFramework fw;
    struct Case {
        const char* patch;
        std::function<void(Settings&)> expect;
    };
    auto same = [](Settings&) {};
    const Case cases[] = {
        {R"({})", same},
        {R"(null)", same},
        {R"([{"theme":"light"}])", same},
        {R"({"theme":"light","autostart":"x"})", same},
        {R"({"font_scale":"1.2"})", same},
        {R"({"theme":null})", same},
        {R"({"app":null,"nothing":1})", same},
        {R"({"app":5})", same},
        {R"({"theme":"light"})", [](Settings& s) { s.theme = "light"; }},
        {R"({"theme":"blue"})", same},
        {R"({"font_scale":5})", [](Settings& s) { s.font_scale = 1.3f; }},
        {R"({"font_scale":0.1})", [](Settings& s) { s.font_scale = 0.85f; }},
        {R"({"font_scale":1e39})", same},
        {R"({"font_scale":1.15})", [](Settings& s) { s.font_scale = 1.15f; }},
        {R"({"app":{"delay":true}})", [](Settings& s) { s.app["delay"] = true; }},
        {R"({"app":{"keys":{"region":"Ctrl+A"}}})",
         [](Settings& s) { s.app["keys"] = Json::parse(R"({"region":"Ctrl+A"})"); }},
        {R"({"app":{"newKey":[1]}})", [](Settings& s) { s.app["newKey"] = Json::parse("[1]"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        reset_settings_for_test();
        fs::remove(file());
        fw.clear_events();
        const Settings got = apply_settings(fw, Json::parse(c.patch));
        Settings want = normalize_settings(default_settings());
        c.expect(want);
        want = normalize_settings(want);
        EXPECT_EQ(got, want);
        EXPECT_EQ(get_settings(), want);
        // Every apply saves and announces, also when nothing changed.
        ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
        EXPECT_EQ(read_file(file()), settings_to_pretty_json(want));
        auto events = fw.events_named("settings-changed");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].target, "");
        EXPECT_EQ(events[0].payload.dump(), settings_to_json(want));
    }
    EXPECT_FALSE(fs::exists(m_dir / "settings.json.tmp"));
}

TEST_F(SettingsStore, LanguageChangeSwitchesTextsAndTrayBeforeTheEvent) {
    test::FakeFramework fw;
    load_settings();
    ASSERT_TRUE(create_tray(fw));
    EXPECT_EQ(fw.fake_tray().menu().at(0).text, "Mở");
    fw.set_post_mode(test::FakeFramework::PostMode::Queued);
    apply_settings(fw, Json::parse(R"({"lang":"en"})"));
    EXPECT_EQ(current_language(), "en");
    EXPECT_EQ(fw.events_named("settings-changed").size(), 0u);  // posted, not yet run
    fw.run_posted();
    const auto menu = fw.fake_tray().menu();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].text, "Open");
    EXPECT_EQ(menu[1].text, "Settings");
    EXPECT_EQ(menu[3].text, "Quit");
    EXPECT_EQ(fw.events_named("settings-changed").size(), 1u);

    // A failing menu rebuild keeps the old menu and changes nothing else.
    fw.fake_tray().set_failure("no tray");
    apply_settings(fw, Json::parse(R"({"lang":"vi"})"));
    fw.run_posted();
    EXPECT_EQ(current_language(), "vi");
    EXPECT_EQ(fw.fake_tray().menu()[0].text, "Open");
    EXPECT_EQ(fw.events_named("settings-changed").size(), 2u);
}

TEST_F(SettingsStore, AutostartFollowsChangesOnly) {
    test::FakeFramework fw;
    apply_settings(fw, Json::parse(R"({"autostart":true})"));
    EXPECT_TRUE(fw.fake_autostart().enabled());
    apply_settings(fw, Json::parse(R"({"autostart":false})"));
    EXPECT_FALSE(fw.fake_autostart().enabled());

    // Repeating the stored value does not touch the service: a failing service stays silent.
    fw.fake_autostart().set_failure("bi khoa");
    apply_settings(fw, Json::parse(R"({"autostart":false})"));
    EXPECT_EQ(new_log().find("autostart loi"), std::string::npos);
    apply_settings(fw, Json::parse(R"({"autostart":true})"));
    EXPECT_NE(new_log().find("[LOI] autostart loi: bi khoa"), std::string::npos);
    EXPECT_TRUE(get_settings().autostart);  // not turned back
}

TEST_F(SettingsStore, ApplyAutostartBringsTheEntryInLine) {
    struct Case {
        bool wanted;
        bool enabled_before;
    };
    for (auto c : {Case{true, false}, {false, true}, {true, true}, {false, false}}) {
        test::FakeFramework fw;
        if (c.enabled_before) {
            ASSERT_TRUE(fw.fake_autostart().enable());
        }
        reset_settings_for_test();
        test::FakeFramework other;  // the apply syncs its own service; this one is checked alone
        if (c.wanted) apply_settings(other, Json::object({{"autostart", true}}));
        apply_autostart(fw);
        EXPECT_EQ(fw.fake_autostart().enabled(), c.wanted) << c.wanted << c.enabled_before;
    }
}

// An entry left by the program at its old place is rewritten at start, but only when wanted
// and only when it names another path.
TEST_F(SettingsStore, ApplyAutostartRewritesAnEntryOfAnotherProgramPath) {
    struct Case {
        bool wanted;
        bool foreign;
        int writes;
    };
    for (auto c : {Case{true, true, 1}, {true, false, 0}, {false, true, 0}}) {
        test::FakeFramework fw;
        c.foreign ? fw.fake_autostart().set_foreign_entry() : (void)fw.fake_autostart().enable();
        const int before = fw.fake_autostart().writes();
        reset_settings_for_test();
        test::FakeFramework other;
        if (c.wanted) apply_settings(other, Json::object({{"autostart", true}}));
        apply_autostart(fw);
        EXPECT_EQ(fw.fake_autostart().writes() - before, c.writes) << c.wanted << c.foreign;
        EXPECT_EQ(fw.fake_autostart().enabled(), c.wanted) << c.wanted << c.foreign;
        if (c.wanted) EXPECT_TRUE(fw.fake_autostart().names_this_program());
    }
}

// Patches the store refuses whole, like a member of the wrong type: the record and the file
// stay as they were, and the answer says so.
TEST_F(SettingsStore, ARelativeFolderOrAnOversizedAppBagDropsThePatch) {
    test::FakeFramework fw;
    const std::string big(40 * 1024, 'x');
    struct Case {
        const char* name;
        Json patch;
        bool taken;
    };
    const Case cases[] = {
        {"relative dir", Json::parse(R"({"theme":"light","app":{"dir":"shots"}})"), false},
        {"absolute dir", Json::parse(R"({"app":{"dir":"/tmp/shots"}})"), true},
        {"empty dir", Json::parse(R"({"app":{"dir":""}})"), true},
        {"one big key", Json{{"app", {{"big1", big}}}}, true},
        {"a second big key passes the cap", Json{{"app", {{"big2", big}}}}, false},
        {"one key too big alone", Json{{"app", {{"big1", std::string(70 * 1024, 'y')}}}}, false},
        {"the big key made small again", Json{{"app", {{"big1", "s"}}}}, true},
    };
    for (const auto& c : cases) {
        const Settings before = get_settings();
        const Settings answer = apply_settings(fw, c.patch);
        EXPECT_EQ(answer, get_settings()) << c.name;
        EXPECT_EQ(answer != before, c.taken) << c.name;
        ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
        EXPECT_EQ(read_file(file()), settings_to_pretty_json(answer)) << c.name;
    }
    EXPECT_EQ(app_text("dir"), "");
    EXPECT_EQ(app_text("big1"), "s");
    EXPECT_FALSE(app_setting("big2"));
}

// A link planted at the temporary name is replaced, never written through.
TEST_F(SettingsStore, ALinkAtTheTemporaryNameLeavesItsTargetUntouched) {
    const fs::path target = m_dir / "victim.txt";
    write_file(target, "precious");
    fs::create_symlink(target, m_dir / "settings.json.tmp");
    test::FakeFramework fw;
    apply_settings(fw, Json::parse(R"({"theme":"light"})"));
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(target), "precious");
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(read_file(file()), settings_to_pretty_json(get_settings()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "settings.json.tmp")));
    fs::remove(target);
}

TEST_F(SettingsStore, ConcurrentPatchesAreNotLost) {
    test::FakeFramework fw;
    auto writer = [&](const char* key) {
        for (int i = 0; i < 40; ++i) apply_settings(fw, Json::object({{"app", Json::object({{key, i}})}}));
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    EXPECT_EQ(app_setting("a"), Json(39));
    EXPECT_EQ(app_setting("b"), Json(39));
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), settings_to_pretty_json(get_settings()));
    EXPECT_EQ(fw.events_named("settings-changed").size(), 80u);
}

TEST_F(SettingsStore, ApplyFromAThreadNeverWaitsForTheMainLoop) {
    test::FakeFramework fw;
    fw.set_post_mode(test::FakeFramework::PostMode::Queued);
    std::thread t([&] { apply_settings(fw, Json::parse(R"({"theme":"light"})")); });
    t.join();  // returns with the main loop never run
    EXPECT_EQ(get_settings().theme, "light");
    EXPECT_EQ(fw.run_posted(), 1u);
    EXPECT_EQ(fw.events_named("settings-changed").size(), 1u);
}

TEST_F(SettingsStore, ACrashBeforeTheRenameLeavesTheOldFile) {
    const std::string old_text = R"({"theme":"light"})";
    write_file(file(), old_text);
    write_file(m_dir / "settings.json.tmp", "{\"theme\": \"sys");  // half-written, never renamed
    load_settings();
    EXPECT_EQ(get_settings().theme, "light");
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), old_text);
    EXPECT_FALSE(fs::exists(m_dir / "settings.json.bad"));
}

TEST_F(SettingsStore, AFailedSaveIsLoggedAndReportedAndKeepsTheFile) {
    const std::string old_text = R"({"theme":"light"})";
    write_file(file(), old_text);
    load_settings();
    fs::create_directories(m_dir / "settings.json.tmp" / "blocker");  // the temporary file cannot be opened
    Settings s = get_settings();
    s.theme = "system";
    auto st = save_settings(s);
    EXPECT_FALSE(st);
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), old_text);
    EXPECT_NE(new_log().find("[LOI] luu cai dat loi: "), std::string::npos);

    // Through apply the record stays in force in memory.
    test::FakeFramework fw;
    apply_settings(fw, Json::parse(R"({"theme":"system"})"));
    EXPECT_EQ(get_settings().theme, "system");
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    EXPECT_EQ(read_file(file()), old_text);
    fs::remove_all(m_dir / "settings.json.tmp");

    // A rename onto a folder fails too, and is not reported as success.
    fs::remove(file());
    fs::create_directories(file() / "blocker");
    EXPECT_FALSE(save_settings(s));
    fs::remove_all(file());
}

}  // namespace
}  // namespace zav
