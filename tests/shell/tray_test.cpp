// The tray icon: its menu in the current language, creation and the handlers.
#include <gtest/gtest.h>

#include "shell/i18n.h"
#include "shell/tray.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

// The current language is process-wide, so it is reset on both sides of each test. After the reset
// the menu is Vietnamese, which is why CreateAndRefresh can expect "Thoát" before it sets a
// language.
class Tray : public ::testing::Test {
protected:
    void SetUp() override { reset_language_for_test(); }
    void TearDown() override { reset_language_for_test(); }
};

TEST_F(Tray, MenuInTheCurrentLanguage) {
    test::FakeFramework fw;
    struct Case {
        const char* lang;
        std::vector<std::pair<std::string, std::string>> items;
    };
    const Case cases[] = {
        {"vi", {{"open", "Mở"}, {"settings", "Cài đặt"}, {"", ""}, {"quit", "Thoát"}}},
        {"en", {{"open", "Open"}, {"settings", "Settings"}, {"", ""}, {"quit", "Quit"}}},
    };
    for (const auto& c : cases) {
        set_language(c.lang);
        auto menu = build_tray_menu(fw);
        ASSERT_TRUE(menu);
        // The size check is fatal because the loop below indexes the menu by the expected count.
        ASSERT_EQ(menu->size(), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ((*menu)[i].id, c.items[i].first);
            EXPECT_EQ((*menu)[i].text, c.items[i].second);
        }
    }
}

TEST_F(Tray, CreateAndRefresh) {
    test::FakeFramework fw;
    ASSERT_TRUE(create_tray(fw));
    EXPECT_TRUE(fw.fake_tray().created());
    EXPECT_EQ(fw.fake_tray().tooltip(), "ZAV Duza");
    EXPECT_EQ(fw.fake_tray().menu().at(3).text, "Thoát");
    set_language("en");
    refresh_tray_menu(fw);
    EXPECT_EQ(fw.fake_tray().menu().at(3).text, "Quit");

    // With a failure set, the fake refuses creation, and create_tray must hand back that text
    // unchanged.
    test::FakeFramework broken;
    broken.fake_tray().set_failure("no host");
    auto st = create_tray(broken);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "no host");
}

TEST_F(Tray, MenuEntries) {
    test::FakeFramework fw;
    platform::set_framework(&fw);
    auto main = fw.add_window("main", test::FakeWindowState{.minimized = true});
    ASSERT_TRUE(create_tray(fw));

    fw.fake_tray().select("open");
    EXPECT_TRUE(main->state().visible);
    EXPECT_FALSE(main->state().minimized);
    EXPECT_TRUE(fw.events_named("nav").empty());

    // Hiding the window again makes the next visibility check prove that "settings" shows it by
    // itself.
    main->hide();
    fw.fake_tray().select("settings");
    EXPECT_TRUE(main->state().visible);
    auto nav = fw.events_named("nav");
    ASSERT_EQ(nav.size(), 1u);
    // An empty target is how the fake records an event sent with emit rather than emit_to.
    EXPECT_EQ(nav[0].target, "");
    EXPECT_EQ(nav[0].payload, Json("settings"));

    // Ids match exactly: a capital, a trailing space or an extra character must do nothing, so the
    // count of "nav" events stays at one.
    for (const char* other : {"Open", "", "quit ", "settings2"}) fw.fake_tray().select(other);
    EXPECT_TRUE(fw.exit_requests().empty());
    EXPECT_EQ(fw.events_named("nav").size(), 1u);

    fw.fake_tray().select("quit");
    EXPECT_EQ(fw.exit_requests(), std::vector<int>{0});
}

TEST_F(Tray, OnlyALeftButtonReleaseShowsTheMainWindow) {
    test::FakeFramework fw;
    platform::set_framework(&fw);
    auto main = fw.add_window("main");
    using K = TrayEvent::Kind;
    using B = TrayEvent::Button;
    // Each event differs from the accepted one, {Click, Left, true}, in a single field, so a
    // handler that ignores that field fails here.
    for (auto ev : {TrayEvent{K::Click, B::Left, false}, TrayEvent{K::Click, B::Right, true},
                    TrayEvent{K::Click, B::Middle, true}, TrayEvent{K::DoubleClick, B::Left, true},
                    TrayEvent{K::Enter, B::Left, true}, TrayEvent{K::Move, B::Left, true},
                    TrayEvent{K::Leave, B::Left, true}})
        on_tray_icon(fw, ev);
    EXPECT_FALSE(main->state().visible);
    // The fake's click() does nothing until create_tray has installed the handlers.
    ASSERT_TRUE(create_tray(fw));
    fw.fake_tray().click();
    EXPECT_TRUE(main->state().visible);
    EXPECT_TRUE(main->state().focused);
}

// With no "main" window the lookup gives null, and both handlers must get through that without
// crashing or asking for an exit.
TEST_F(Tray, NoMainWindowMeansNothingHappens) {
    test::FakeFramework fw;
    platform::set_framework(&fw);
    on_tray_menu(fw, "open");
    on_tray_icon(fw, TrayEvent{});
    EXPECT_TRUE(fw.exit_requests().empty());
}

}  // namespace
}  // namespace zav
