// The global hotkeys: statuses of a registration pass in both modes, the "keys" event, the
// press handler, `key_pause` and `key_set` through the router with its settings persistence.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/test_mode.h"
#include "capture/hotkey_commands.h"
#include "capture/hotkeys.h"
#include "flow_env.h"
#include "shell/router.h"
#include "shell/settings.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

using platform::ShortcutState;

// Turns an accelerator text into the id that on_hotkey takes. The order of the modifiers does not
// change the id. A text that cannot be parsed fails the test but lets it run on with 0.
std::uint32_t combo(std::string_view accel) {
    auto parsed = platform::parse_accelerator(accel);
    EXPECT_TRUE(parsed) << accel;
    return parsed ? parsed->id : 0;
}

// Runs each test on its own fake framework with a recorder in place of the real flow start: an
// accepted press calls it with the hotkey's kind, and started() hands the kinds back. Settings and
// hotkey state outlive a fixture, so they are reset both before and after each test.
class Hotkeys : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // outside test mode.
        ASSERT_TRUE(test_mode());
        test::flow_data_dir();
        platform::set_framework(&m_fw);
        m_fw.set_invoke_handler(invoke_router);
        register_hotkey_commands();
        reset_settings_for_test();
        reset_hotkeys_for_test();
        set_hotkey_flow_start([this](platform::Framework&, const std::string& kind) {
            // The lock lets the callback arrive on another thread than the one that calls
            // started().
            std::lock_guard lock(m_mutex);
            m_started.push_back(kind);
        });
    }
    void TearDown() override {
        // The callback holds `this`, so it is taken out before the fixture is destroyed.
        set_hotkey_flow_start({});
        reset_hotkeys_for_test();
        reset_settings_for_test();
    }

    // Replaces the `keys` member of `app` as a settings file might hold it.
    void set_keys(const Json& keys) { apply_settings(m_fw, Json{{"app", Json{{"keys", keys}}}}); }

    // Keyed by id, so the expected values can be written in any order.
    std::map<std::string, std::string> statuses() {
        std::map<std::string, std::string> out;
        for (const auto& e : hotkey_list()) out[e.id] = e.status;
        return out;
    }
    std::vector<std::string> started() {
        std::lock_guard lock(m_mutex);
        // exchange leaves the list empty, so each call returns just the kinds started since the
        // call before. The loops over several presses rely on that.
        return std::exchange(m_started, {});
    }
    // Enters by id, the parsed form. on_hotkey_accel is the way in by text and is called directly
    // where a test needs it.
    void press(std::string_view accel, ShortcutState state = ShortcutState::Pressed) {
        on_hotkey(m_fw, combo(accel), state);
    }
    std::string log_text() { return test::flow_read_file(data_dir() / "logs" / "app.log"); }

    test::FakeFramework m_fw;
    std::mutex m_mutex;
    std::vector<std::string> m_started;
};

using Statuses = std::map<std::string, std::string>;

TEST_F(Hotkeys, BeforeAnyPassTheListHasDefaultsWithoutStatusAndPressesDoNothing) {
    // Id, stored accelerator, default and status. The empty status means that no pass has run yet;
    // it differs from "none", which a pass gives to a hotkey without a combination.
    const std::vector<HotkeyEntry> want{{"region", "Ctrl+Shift+Digit1", "Ctrl+Shift+Digit1", ""},
                                        {"window", "Ctrl+Shift+Digit2", "Ctrl+Shift+Digit2", ""},
                                        {"screen", "Ctrl+Shift+Digit3", "Ctrl+Shift+Digit3", ""},
                                        {"record", "Ctrl+Shift+Digit5", "Ctrl+Shift+Digit5", ""}};
    EXPECT_EQ(hotkey_list(), want);
    EXPECT_EQ(hotkey_list_json()[3],
              (Json{{"accel", "Ctrl+Shift+Digit5"}, {"default", "Ctrl+Shift+Digit5"}, {"id", "record"}, {"status", ""}}));
    // Written with the members in ascending key order.
    EXPECT_EQ(hotkey_list_json()[0].dump(),
              R"({"accel":"Ctrl+Shift+Digit1","default":"Ctrl+Shift+Digit1","id":"region","status":""})");
    // This is the default of "region", but a combination in the list starts nothing until a pass
    // has made it active.
    press("Ctrl+Shift+Digit1");
    EXPECT_TRUE(started().empty());
}

TEST_F(Hotkeys, DefaultsRegisterWithTheServiceAndEachPressStartsItsKind) {
    // After the framework come three choices: register or just release, act as in test mode or
    // not, and the accelerator that test mode reports as taken.
    register_hotkeys_with(m_fw, true, false, "");
    EXPECT_EQ(statuses(), (Statuses{{"record", "ok"}, {"region", "ok"}, {"screen", "ok"}, {"window", "ok"}}));
    EXPECT_EQ(m_fw.fake_shortcuts().registered(),
              (std::vector<std::string>{"Ctrl+Shift+Digit1", "Ctrl+Shift+Digit2", "Ctrl+Shift+Digit3", "Ctrl+Shift+Digit5"}));
    // A pass makes one release call, even the first one, when nothing was registered yet.
    EXPECT_EQ(m_fw.fake_shortcuts().unregister_calls(), 1);
    const auto events = m_fw.events_named("keys");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "");
    // The event carries the full list, so a listener need not ask for it afterwards.
    EXPECT_EQ(events[0].payload, hotkey_list_json());
    EXPECT_EQ(events[0].payload[0]["status"], "ok");

    // The second press names its modifiers in another order than the registration and must still
    // find "window".
    const std::vector<std::pair<std::string, std::string>> presses{{"Ctrl+Shift+Digit1", "region"},
                                                                   {"Shift+Ctrl+Digit2", "window"},
                                                                   {"Ctrl+Shift+Digit3", "screen"},
                                                                   {"Ctrl+Shift+Digit5", "record"}};
    for (const auto& [accel, kind] : presses) {
        press(accel);
        EXPECT_EQ(started(), std::vector<std::string>{kind}) << accel;
    }
    // The form the service delivers: the text as registered.
    on_hotkey_accel("Ctrl+Shift+Digit1", ShortcutState::Pressed);
    EXPECT_EQ(started(), std::vector<std::string>{"region"});
}

TEST_F(Hotkeys, KeyUpAndUnregisteredCombinationsDoNothing) {
    register_hotkeys_with(m_fw, true, false, "");
    // A key-up is ignored on both ways in, by id and by text, although the combination is
    // registered.
    press("Ctrl+Shift+Digit1", ShortcutState::Released);
    on_hotkey_accel("Ctrl+Shift+Digit1", ShortcutState::Released);
    // Valid combinations that no hotkey holds; the second one differs from the "region" default
    // just by the missing Shift.
    press("Ctrl+Shift+Digit4");
    press("Ctrl+Digit1");
    // A text that cannot be parsed is dropped without an error when it arrives as a press.
    on_hotkey_accel("not a key", ShortcutState::Pressed);
    EXPECT_TRUE(started().empty());
}

TEST_F(Hotkeys, StatusesFollowTheSettings) {
    struct Case {
        const char* name;
        Json keys;
        Statuses want;
        // What the service must hold after the pass, in hotkey order: exactly the combinations
        // whose status is "ok".
        std::vector<std::string> registered;
    };
    // Hotkeys are judged in the fixed order region, window, screen, record, whatever the order in
    // the settings. The first one with a combination keeps it and a later one becomes "dup". A
    // cleared hotkey claims nothing: with "region" empty, "window" gets Ctrl+Shift+Digit1 and is
    // "ok".
    const std::vector<Case> cases{
        {"same combination as an earlier hotkey",
         {{"region", "Ctrl+Shift+Digit1"}, {"window", "Ctrl+Shift+Digit1"}, {"screen", "Ctrl+Shift+Digit3"}, {"record", "Ctrl+Shift+Digit5"}},
         {{"region", "ok"}, {"window", "dup"}, {"screen", "ok"}, {"record", "ok"}},
         {"Ctrl+Shift+Digit1", "Ctrl+Shift+Digit3", "Ctrl+Shift+Digit5"}},
        {"modifiers in another order",
         {{"region", "Ctrl+Shift+Digit1"}, {"window", "Shift+Ctrl+Digit1"}, {"screen", ""}, {"record", "Alt+F5"}},
         {{"region", "ok"}, {"window", "dup"}, {"screen", "none"}, {"record", "ok"}},
         {"Ctrl+Shift+Digit1", "Alt+F5"}},
        {"earlier one cleared",
         {{"region", ""}, {"window", "Ctrl+Shift+Digit1"}, {"screen", "Ctrl+Shift+Digit3"}, {"record", "Ctrl+Shift+Digit5"}},
         {{"region", "none"}, {"window", "ok"}, {"screen", "ok"}, {"record", "ok"}},
         {"Ctrl+Shift+Digit1", "Ctrl+Shift+Digit3", "Ctrl+Shift+Digit5"}},
        {"unparseable, not a string, missing",
         {{"region", "Ctrl+Shift+"}, {"window", 5}, {"screen", "Hyper+KeyA"}},
         {{"region", "bad"}, {"window", "none"}, {"screen", "bad"}, {"record", "none"}},
         {}},
        {"keys not an object", Json::array({"Ctrl+Shift+Digit1"}),
         {{"region", "none"}, {"window", "none"}, {"screen", "none"}, {"record", "none"}},
         {}},
    };
    for (const auto& c : cases) {
        set_keys(c.keys);
        // The cases share one framework and the registered list is compared exactly, so a
        // combination left over from the case before would show.
        register_hotkeys_with(m_fw, true, false, "");
        EXPECT_EQ(statuses(), c.want) << c.name;
        EXPECT_EQ(m_fw.fake_shortcuts().registered(), c.registered) << c.name;
    }
    // The accelerator shown is the stored one; a missing or non-text entry shows as empty.
    set_keys({{"region", "Shift+Ctrl+Digit1"}, {"window", 5}});
    const auto list = hotkey_list();
    EXPECT_EQ(list[0].accel, "Shift+Ctrl+Digit1");
    EXPECT_EQ(list[1].accel, "");
    EXPECT_EQ(list[2].accel, "");
}

TEST_F(Hotkeys, ADuplicateStartsTheEarlierHotkeysKind) {
    // Two texts, one id. "window" is the "dup" here, so the press must start "region" once and
    // nothing else.
    set_keys({{"region", "Ctrl+Shift+Digit1"}, {"window", "Shift+Ctrl+Digit1"}});
    register_hotkeys_with(m_fw, true, false, "");
    press("Ctrl+Shift+Digit1");
    EXPECT_EQ(started(), std::vector<std::string>{"region"});
}

TEST_F(Hotkeys, ACombinationTheServiceRefusesIsTakenAndLogged) {
    m_fw.fake_shortcuts().set_taken("Ctrl+Shift+Digit3");
    register_hotkeys_with(m_fw, true, false, "");
    // One refusal does not end the pass: "record" comes after "screen" and is still registered.
    EXPECT_EQ(statuses(), (Statuses{{"record", "ok"}, {"region", "ok"}, {"screen", "taken"}, {"window", "ok"}}));
    // The line names the accelerator, the hotkey and the reason. Searching the text leaves the
    // time stamp and other entries out of the comparison.
    EXPECT_NE(log_text().find("[INFO] phim tat Ctrl+Shift+Digit3 (screen) khong dang ky duoc: "
                              "phim tat da bi chuong trinh khac giu"),
              std::string::npos);
    // A taken combination is not active either, so even a press that does arrive starts nothing.
    press("Ctrl+Shift+Digit3");
    EXPECT_TRUE(started().empty());
    press("Ctrl+Shift+Digit5");
    EXPECT_EQ(started(), std::vector<std::string>{"record"});
}

TEST_F(Hotkeys, TestModeNeverTouchesTheServiceAndReportsTheNamedAcceleratorTaken) {
    register_hotkeys_with(m_fw, true, true, "Ctrl+Shift+Digit3");
    EXPECT_EQ(statuses(), (Statuses{{"record", "ok"}, {"region", "ok"}, {"screen", "taken"}, {"window", "ok"}}));
    EXPECT_TRUE(m_fw.fake_shortcuts().registered().empty());
    EXPECT_EQ(m_fw.fake_shortcuts().unregister_calls(), 0);
    EXPECT_NE(log_text().find("[INFO] phim tat Ctrl+Shift+Digit3 (screen) khong dang ky duoc: taken\n"), std::string::npos);
    // Presses work although the service holds nothing: the pass keeps its own record of the active
    // combinations, and the taken one is not in it.
    press("Ctrl+Shift+Digit1");
    press("Ctrl+Shift+Digit3");
    EXPECT_EQ(started(), std::vector<std::string>{"region"});

    // The rule compares texts byte for byte, not combinations.
    register_hotkeys_with(m_fw, true, true, "Shift+Ctrl+Digit3");
    EXPECT_EQ(statuses()["screen"], "ok");
}

TEST_F(Hotkeys, RegisterHotkeysReadsTheTakenVariableInTestMode) {
    ::setenv("ZAV_SHOT_TEST_TAKEN", "Ctrl+Shift+Digit2", 1);
    // The variable is read during this call, so it can be removed straight after.
    register_hotkeys(m_fw, true);
    ::unsetenv("ZAV_SHOT_TEST_TAKEN");
    EXPECT_EQ(statuses(), (Statuses{{"record", "ok"}, {"region", "ok"}, {"screen", "ok"}, {"window", "taken"}}));
    // The second pass reads the environment again, finds no taken accelerator, and "window"
    // becomes "ok".
    register_hotkeys(m_fw, true);
    EXPECT_EQ(statuses()["window"], "ok");
    EXPECT_TRUE(m_fw.fake_shortcuts().registered().empty());
}

TEST_F(Hotkeys, AnUnregisterOnlyPassReleasesEverythingButKeepsValidOnesOk) {
    register_hotkeys_with(m_fw, true, false, "");
    set_keys({{"region", "Ctrl+Shift+Digit1"}, {"window", ""}, {"screen", "Ctrl+"}, {"record", "Ctrl+Shift+Digit5"}});
    // This pass registers nothing and judges the texts alone: a valid one is "ok", an empty one
    // "none", and "Ctrl+", which has no key, "bad".
    register_hotkeys_with(m_fw, false, false, "");
    EXPECT_TRUE(m_fw.fake_shortcuts().registered().empty());
    EXPECT_EQ(statuses(), (Statuses{{"record", "ok"}, {"region", "ok"}, {"screen", "bad"}, {"window", "none"}}));
    // "ok" says here that the text is valid, not that the hotkey is active.
    press("Ctrl+Shift+Digit1");
    EXPECT_TRUE(started().empty());
    // Both passes send the event, the releasing one too.
    EXPECT_EQ(m_fw.events_named("keys").size(), 2u);
}

TEST_F(Hotkeys, KeyPauseStopsAndResumesPresses) {
    register_hotkeys(m_fw, true);
    m_fw.clear_events();

    // Pausing acts like an unregister-only pass: the status stays "ok" and one "keys" event goes
    // out, but presses start nothing until the resume.
    auto paused = m_fw.invoke("key_pause", {{"on", true}});
    ASSERT_TRUE(paused->wait());
    EXPECT_EQ(paused->json(), Json(nullptr));
    EXPECT_EQ(statuses()["region"], "ok");
    EXPECT_EQ(m_fw.events_named("keys").size(), 1u);
    press("Ctrl+Shift+Digit1");
    EXPECT_TRUE(started().empty());

    auto resumed = m_fw.invoke("key_pause", {{"on", false}});
    ASSERT_TRUE(resumed->wait());
    EXPECT_EQ(resumed->json(), Json(nullptr));
    press("Ctrl+Shift+Digit1");
    EXPECT_EQ(started(), std::vector<std::string>{"region"});

    // `on` has to be a boolean; a text is an error and is not read as true.
    auto wrong = m_fw.invoke("key_pause", {{"on", "yes"}});
    ASSERT_TRUE(wrong->wait());
    EXPECT_TRUE(wrong->is_error());
}

TEST_F(Hotkeys, KeySetSavesTheSettingsRegistersAgainAndAnswersTheList) {
    register_hotkeys(m_fw, true);
    m_fw.clear_events();

    auto answer = m_fw.invoke("key_set", {{"id", "window"}, {"accel", "Ctrl+Alt+KeyW"}});
    ASSERT_TRUE(answer->wait());
    ASSERT_FALSE(answer->is_error()) << answer->text();
    const Json list = answer->json();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1], (Json{{"accel", "Ctrl+Alt+KeyW"}, {"default", "Ctrl+Shift+Digit2"}, {"id", "window"}, {"status", "ok"}}));
    EXPECT_EQ(list[0]["accel"], "Ctrl+Shift+Digit1");

    // The whole object is compared, because a change to one hotkey must carry the other three over
    // as they were.
    const Json keys = get_settings().app["keys"];
    EXPECT_EQ(keys, (Json{{"record", "Ctrl+Shift+Digit5"}, {"region", "Ctrl+Shift+Digit1"},
                          {"screen", "Ctrl+Shift+Digit3"}, {"window", "Ctrl+Alt+KeyW"}}));
    // Settings are written in the background, so the file is read after the flush has reported
    // success, within 5 seconds.
    ASSERT_TRUE(flush_settings_saves(std::chrono::seconds(5)));
    const Json saved = Json::parse(test::flow_read_file(data_dir() / "settings.json"));
    EXPECT_EQ(saved["app"]["keys"]["window"], "Ctrl+Alt+KeyW");
    EXPECT_EQ(m_fw.events_named("settings-changed").size(), 1u);
    ASSERT_EQ(m_fw.events_named("keys").size(), 1u);
    // The event and the answer must hold the same list, so the caller and other listeners see the
    // same state.
    EXPECT_EQ(m_fw.events_named("keys")[0].payload, list);

    // Both presses are sent before the check: the new combination starts "window", and the old one
    // must have been released, which leaves one entry.
    press("Ctrl+Alt+KeyW");
    press("Ctrl+Shift+Digit2");
    EXPECT_EQ(started(), std::vector<std::string>{"window"});

    // The empty text switches the hotkey off and is stored as such.
    auto cleared = m_fw.invoke("key_set", {{"id", "window"}, {"accel", ""}});
    ASSERT_TRUE(cleared->wait());
    EXPECT_EQ(cleared->json()[1]["status"], "none");
    EXPECT_EQ(get_settings().app["keys"]["window"], "");
}

TEST_F(Hotkeys, KeySetMakesAKeysObjectWhenTheSettingsHoldNone) {
    // `keys` is a text here and cannot take an entry. key_set replaces it with an object that
    // holds the new entry alone; the defaults are not brought back, so "region" ends up as "none".
    set_keys("broken");
    auto answer = key_set(m_fw, "record", "PrintScreen");
    ASSERT_TRUE(answer);
    EXPECT_EQ(get_settings().app["keys"], (Json{{"record", "PrintScreen"}}));
    EXPECT_EQ((*answer)[3]["status"], "ok");
    EXPECT_EQ((*answer)[0]["status"], "none");
}

TEST_F(Hotkeys, KeySetRejectsUnknownIdsAndUnparseableAcceleratorsWithoutChanges) {
    register_hotkeys(m_fw, true);
    const Settings before = get_settings();
    m_fw.clear_events();
    // The first three ids are unknown: "Region" shows that case counts, and the empty id fails
    // although an empty accelerator is allowed. The last three ids are known, but their
    // accelerators do not parse.
    const std::vector<std::pair<std::string, std::string>> cases{{"other", "Ctrl+KeyA"}, {"Region", "Ctrl+KeyA"},
                                                                 {"", ""},           {"region", "Ctrl+Shift+"},
                                                                 {"window", "Ctrl+Bogus+KeyA"}, {"screen", "+"}};
    for (const auto& [id, accel] : cases) {
        auto answer = m_fw.invoke("key_set", {{"id", id}, {"accel", accel}});
        ASSERT_TRUE(answer->wait());
        EXPECT_TRUE(answer->is_error()) << id << " " << accel;
        EXPECT_EQ(answer->text(), "bad") << id << " " << accel;
    }
    // A rejected call must stop before any effect: the settings are equal, no event was sent, and
    // the earlier pass still stands.
    EXPECT_EQ(get_settings(), before);
    EXPECT_TRUE(m_fw.events().empty());
    EXPECT_EQ(statuses()["region"], "ok");
}

}  // namespace
}  // namespace zav
