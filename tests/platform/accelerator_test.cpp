// Accelerator texts of the global-shortcut service: what parses, and which texts name the same
// combination.
#include <gtest/gtest.h>

#include "platform/framework.h"

namespace zav::platform {
namespace {

TEST(Accelerator, ParsesModifiersAndKeyNames) {
    struct Case {
        const char* text;
        std::uint32_t mods;
        const char* code;
        const char* keysym;
    };
    // Each text gives two names for its key, the page-style code and the X keysym: "A" and "KeyZ"
    // are both accepted and become "KeyA" with "a" and "KeyZ" with "z". Letter case does not
    // matter, and CmdOrCtrl means Ctrl here.
    const Case cases[] = {
        {"Ctrl+Shift+Digit1", kModCtrl | kModShift, "Digit1", "1"},
        {"Ctrl+Shift+A", kModCtrl | kModShift, "KeyA", "a"},
        {"Alt+PrintScreen", kModAlt, "PrintScreen", "Print"},
        {"PrintScreen", 0, "PrintScreen", "Print"},
        {"Super+KeyZ", kModSuper, "KeyZ", "z"},
        {"Control+Alt+F12", kModCtrl | kModAlt, "F12", "F12"},
        {"ctrl+shift+f5", kModCtrl | kModShift, "F5", "F5"},
        {"CmdOrCtrl+Space", kModCtrl, "Space", "space"},
        {"Shift+ArrowUp", kModShift, "ArrowUp", "Up"},
        {"Ctrl+Numpad7", kModCtrl, "Numpad7", "KP_7"},
        {"Ctrl+Minus", kModCtrl, "Minus", "minus"},
    };
    for (const auto& c : cases) {
        auto a = parse_accelerator(c.text);
        ASSERT_TRUE(a) << c.text << ": " << a.error();
        EXPECT_EQ(a->modifiers, c.mods) << c.text;
        EXPECT_EQ(a->code, c.code) << c.text;
        EXPECT_EQ(a->keysym, c.keysym) << c.text;
    }
}

TEST(Accelerator, SameCombinationSameIdWhateverTheSpelling) {
    // value() throws on a text that does not parse, so a parse error fails the test instead of
    // comparing ids.
    const auto id = [](const char* t) { return parse_accelerator(t).value().id; };
    EXPECT_EQ(id("Ctrl+Shift+Digit1"), id("Shift+Ctrl+Digit1"));
    EXPECT_EQ(id("Ctrl+Shift+Digit1"), id("control+SHIFT+1"));
    EXPECT_EQ(id("Alt+PrintScreen"), id("Alt+Print"));
    EXPECT_NE(id("Ctrl+Shift+Digit1"), id("Ctrl+Shift+Digit2"));
    EXPECT_NE(id("Ctrl+Shift+Digit1"), id("Ctrl+Digit1"));
    EXPECT_NE(id("Ctrl+KeyA"), id("Ctrl+Numpad1"));
    // One name is a prefix of the other, so this catches an id made from only part of the key
    // name.
    EXPECT_NE(id("F1"), id("F10"));
}

TEST(Accelerator, RejectsTextsWithoutAUsableKey) {
    // Modifiers alone are no combination, an empty part as in "Ctrl++A" is not skipped, and
    // "KeyAA" and "Digit10" show that Key and Digit take a single character.
    for (const char* bad : {"", "Ctrl+", "Ctrl+Shift+", "+", "Ctrl", "Hyper+A", "Ctrl+Shift+NoSuchKey", "F0", "F25",
                            "Ctrl++A", "KeyAA", "Digit10"}) {
        EXPECT_FALSE(parse_accelerator(bad)) << bad;
    }
}

}  // namespace
}  // namespace zav::platform
