// The settings record: defaults, both writers, the strict reader and normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "shell/settings.h"

namespace zav {
namespace {

constexpr std::string_view kDefaultsPretty = R"({
  "theme": "dark",
  "accent": "auto",
  "lang": "vi",
  "font_scale": 1.0,
  "autostart": false,
  "start_hidden": false,
  "close_to_tray": true,
  "app": {
    "allScreens": false,
    "autoCopy": true,
    "autoSave": true,
    "clicks": false,
    "cursor": true,
    "delay": false,
    "dir": "",
    "format": "png",
    "fps": "30",
    "keys": {
      "record": "Ctrl+Shift+Digit5",
      "region": "Ctrl+Shift+Digit1",
      "screen": "Ctrl+Shift+Digit3",
      "window": "Ctrl+Shift+Digit2"
    },
    "mic": false,
    "ready": false,
    "recKind": "region",
    "sysAudio": true
  }
})";

constexpr std::string_view kDefaultsCompact =
    R"({"theme":"dark","accent":"auto","lang":"vi","font_scale":1.0,"autostart":false,"start_hidden":false,)"
    R"("close_to_tray":true,"app":{"allScreens":false,"autoCopy":true,"autoSave":true,"clicks":false,)"
    R"("cursor":true,"delay":false,"dir":"","format":"png","fps":"30","keys":{"record":"Ctrl+Shift+Digit5",)"
    R"("region":"Ctrl+Shift+Digit1","screen":"Ctrl+Shift+Digit3","window":"Ctrl+Shift+Digit2"},"mic":false,)"
    R"("ready":false,"recKind":"region","sysAudio":true}})";

std::uint32_t bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

TEST(SettingsRecord, DefaultsInBothLayouts) {
    EXPECT_EQ(settings_to_pretty_json(default_settings()), kDefaultsPretty);
    EXPECT_EQ(settings_to_json(default_settings()), kDefaultsCompact);
    // The value form dumps to the same compact text, as events carry it.
    EXPECT_EQ(settings_to_value(default_settings()).dump(), kDefaultsCompact);
}

TEST(SettingsRecord, EmptyAppObjectAndNonFiniteScaleInWriters) {
    Settings s = default_settings();
    s.app = Json::object();
    s.font_scale = std::nanf("");
    EXPECT_EQ(settings_to_json(s),
              R"({"theme":"dark","accent":"auto","lang":"vi","font_scale":null,"autostart":false,)"
              R"("start_hidden":false,"close_to_tray":true,"app":{}})");
    EXPECT_NE(settings_to_pretty_json(s).find("\"app\": {}\n}"), std::string::npos);
    EXPECT_TRUE(settings_to_value(s)["font_scale"].is_null());
}

TEST(SettingsRecord, FontScaleIsTheShortestDecimalOfTheFloat) {
    for (auto [value, text] : {std::pair{0.85f, "0.85"}, {1.3f, "1.3"}, {1.15f, "1.15"}, {1.0f, "1.0"},
                               {2.0f, "2.0"}, {0.9f, "0.9"}}) {
        Settings s = default_settings();
        s.font_scale = value;
        const std::string compact = settings_to_json(s);
        EXPECT_NE(compact.find(std::string("\"font_scale\":") + text + ","), std::string::npos) << compact;
        EXPECT_EQ(settings_to_value(s).dump(), compact);
        // Reading it back gives the very same float.
        auto back = settings_from_text(compact);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(bits(back->font_scale), bits(value));
    }
}

TEST(SettingsRecord, InvalidUtf8TextIsReplacedNotThrown) {
    Settings s = default_settings();
    s.theme = "da\xffrk";
    s.app["dir"] = std::string("/tmp/\xc3");
    std::string out;
    ASSERT_NO_THROW(out = settings_to_json(s));
    EXPECT_NE(out.find("da\xEF\xBF\xBDrk"), std::string::npos);
    ASSERT_NO_THROW(out = settings_to_pretty_json(s));
    EXPECT_TRUE(Json::accept(out));
}

TEST(SettingsRecord, ReaderRules) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"({})", true},
        {R"({"theme":"light","other":null,"x":{"y":[1,2]}})", true},
        {R"({"x":1,"x":2})", true},  // only known names may not repeat
        {R"(  {"theme":"light"}  )", true},
        {R"({"theme":"light","theme":"dark"})", false},
        {R"({"app":{},"app":{}})", false},
        {"\xEF\xBB\xBF{\"theme\":\"light\"}", false},
        {R"({"theme":"light"} x)", false},
        {R"({"theme":"light"}{})", false},
        {R"([])", false},
        {R"("dark")", false},
        {"", false},
        {R"({"font_scale":null})", false},
        {R"({"theme":null})", false},
        {R"({"app":null})", false},
        {R"({"autostart":"yes"})", false},
        {R"({"close_to_tray":1})", false},
        {R"({"font_scale":"1.0"})", false},
        {R"({"lang":5})", false},
        {R"({"app":[]})", false},
        {"{\"theme\":\"\xff\"}", false},
        {R"({"theme":"light",})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_from_text(c.text).has_value(), c.ok) << c.text;
}

TEST(SettingsRecord, ReaderTakesMembersAndDefaults) {
    auto s = settings_from_text(R"({"theme":"light","font_scale":2,"app":{"zeta":1,"fps":60,"alpha":{"b":1,"a":2}}})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->theme, "light");
    EXPECT_EQ(s->accent, "auto");
    EXPECT_EQ(s->font_scale, 2.0f);  // clamped later, by normalisation
    EXPECT_TRUE(s->close_to_tray);
    // app is taken whole and kept sorted by key; no defaults are added by the reader.
    EXPECT_EQ(s->app.dump(), R"({"alpha":{"a":2,"b":1},"fps":60,"zeta":1})");

    auto missing_app = settings_from_text(R"({"theme":"light"})");
    ASSERT_TRUE(missing_app);
    EXPECT_EQ(missing_app->app, default_app_settings());

    auto huge = settings_from_json(Json::parse(R"({"font_scale":1e39})"));
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isinf(huge->font_scale));
    auto negative = settings_from_json(Json::parse(R"({"font_scale":-1e300})"));
    ASSERT_TRUE(negative);
    EXPECT_TRUE(std::isinf(negative->font_scale) && negative->font_scale < 0);
    auto edge = settings_from_json(Json::parse(R"({"font_scale":3.4028234e38})"));
    ASSERT_TRUE(edge);
    EXPECT_TRUE(std::isfinite(edge->font_scale));
}

TEST(SettingsRecord, Normalisation) {
    struct Case {
        float in;
        float out;
    };
    for (auto c : {Case{5.0f, 1.3f}, {0.1f, 0.85f}, {-3.0f, 0.85f}, {1.15f, 1.15f}, {INFINITY, 1.0f},
                   {-INFINITY, 1.0f}, {std::nanf(""), 1.0f}, {0.5f, 0.85f}, {2.0f, 1.3f}}) {
        Settings s = default_settings();
        s.font_scale = c.in;
        EXPECT_EQ(bits(normalize_settings(s).font_scale), bits(c.out)) << c.in;
    }
    EXPECT_EQ(bits(0.85f), 0x3F59999Au);
    EXPECT_EQ(bits(1.3f), 0x3FA66666u);

    Settings s = default_settings();
    s.theme = "blue";
    s.accent = "AMBER";
    s.lang = "EN";
    s.app = Json::parse(R"({"keys":{"region":"Ctrl+A"},"mic":null,"extra":true})");
    const Settings n = normalize_settings(s);
    EXPECT_EQ(n.theme, "dark");
    EXPECT_EQ(n.accent, "auto");
    EXPECT_EQ(n.lang, "vi");
    EXPECT_EQ(n.app["keys"], Json::parse(R"({"region":"Ctrl+A"})"));  // not merged
    EXPECT_TRUE(n.app["mic"].is_null());                              // present, kept
    EXPECT_EQ(n.app["extra"], true);
    EXPECT_EQ(n.app["fps"], "30");
    std::vector<std::string> keys;
    for (auto it = n.app.begin(); it != n.app.end(); ++it) keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), 15u);

    for (const char* accent : {"auto", "amber", "indigo", "teal", "sapphire", "radiant", "arcane", "dire", "rose"}) {
        Settings a = default_settings();
        a.accent = accent;
        EXPECT_EQ(normalize_settings(a).accent, accent);
    }
}

// A capture folder relative to the working folder is read as the default folder; an absolute
// one, the empty text and a value of another type stay as they are.
TEST(SettingsRecord, OnlyAnAbsoluteCaptureFolderIsKept) {
    struct Case {
        Json dir;
        Json out;
    };
    const Case cases[] = {{"shots", ""},      {"./shots", ""},        {"~/Pictures", ""}, {"/home/u/Pictures", "/home/u/Pictures"},
                          {"", ""},           {nullptr, nullptr},     {7, 7}};
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.app["dir"] = c.dir;
        EXPECT_EQ(normalize_settings(s).app["dir"], c.out) << c.dir;
        EXPECT_EQ(app_dir_acceptable(s.app), c.out == c.dir) << c.dir;
    }
}

}  // namespace
}  // namespace zav
