// The languages table, the current language and the two built-in dictionaries.
#include <gtest/gtest.h>

#include "shell/i18n.h"

namespace zav {
namespace {

// The current language is shared by the whole process; resetting it on both sides keeps "en" or
// "fr" from leaking into another test.
class I18n : public ::testing::Test {
protected:
    void SetUp() override { reset_language_for_test(); }
    void TearDown() override { reset_language_for_test(); }
};

TEST_F(I18n, CurrentLanguageAndLookups) {
    EXPECT_EQ(current_language(), "vi");
    EXPECT_EQ(i18n_text("core.tray.quit"), "Thoát");
    set_language("en");
    EXPECT_EQ(current_language(), "en");
    EXPECT_EQ(i18n_text("core.tray.quit"), "Quit");
    EXPECT_EQ(i18n_text("sh.pick_region"), "Drag to select an area. Esc to cancel.");
    EXPECT_EQ(i18n_text("sh.recovered_tag"), "recovered");
    // Not in either dictionary, or not a text: the key itself.
    EXPECT_EQ(i18n_text("sh.pick_screen"), "sh.pick_screen");
    EXPECT_EQ(i18n_text("_meta"), "_meta");
    EXPECT_EQ(i18n_text(""), "");
    // An unknown current language falls back to Vietnamese.
    set_language("fr");
    EXPECT_EQ(i18n_text("core.tray.open"), "Mở");
}

TEST_F(I18n, DictionaryChoice) {
    const Json vi = i18n_dictionary("vi");
    const Json en = i18n_dictionary("en");
    ASSERT_FALSE(vi.empty());
    ASSERT_FALSE(en.empty());
    EXPECT_NE(vi, en);
    // Codes are matched exactly, without folding case or trimming: "EN" and "en " get the
    // Vietnamese dictionary just as an unknown code does.
    for (const char* code : {"EN", "fr", "", "en ", "vi"}) EXPECT_EQ(i18n_dictionary(code), vi) << code;
    EXPECT_EQ(vi["_meta"], Json::parse(R"({"name":"Tiếng Việt"})"));
    EXPECT_EQ(en["_meta"], Json::parse(R"({"name":"English"})"));
}

TEST_F(I18n, BothDictionariesHaveTheSameKeysInTheSameOrder) {
    const Json vi = i18n_dictionary("vi");
    const Json en = i18n_dictionary("en");
    // The count includes _meta, so there are 163 texts. A new key goes into both dictionaries, at
    // the same place, and raises this number. Equal sizes also keep b from running past its end in
    // the loop below.
    ASSERT_EQ(vi.size(), 164u);
    ASSERT_EQ(en.size(), 164u);
    auto a = vi.begin();
    auto b = en.begin();
    EXPECT_EQ(a.key(), "_meta");
    for (; a != vi.end(); ++a, ++b) {
        // Stops at the first difference, since one missing key would shift every pair after it.
        ASSERT_EQ(a.key(), b.key());
        // _meta is an object with the language's name, so the text checks do not apply to it.
        if (a.key() == "_meta") continue;
        ASSERT_TRUE(a->is_string() && b->is_string()) << a.key();
        EXPECT_FALSE(a->get<std::string>().empty()) << a.key();
        EXPECT_FALSE(b->get<std::string>().empty()) << b.key();
    }
    // Codes sent by the native side find their keys.
    for (const char* key : {"sh.err_small", "sh.err_empty", "sh.err_no_wgc", "sh.err_gone", "sh.err_bad", "sh.no_mic",
                            "sh.no_sys", "sh.prep", "sh.saving", "sh.ks_ok", "sh.ks_none", "sh.ks_dup", "sh.ks_taken",
                            "sh.ks_bad", "sh.k_region", "sh.k_window", "sh.k_screen", "sh.k_record", "sh.pick_region",
                            "sh.pick_window", "core.accent.auto", "core.accent.rose"})
        EXPECT_TRUE(en.contains(key)) << key;
    // The {n} marker has to stay in each translation, as it holds the place of the number.
    EXPECT_EQ(en["sh.recovered"], "Recovered {n} video(s) from last time");
    EXPECT_EQ(vi["sh.recovered"], "Đã cứu {n} video của lần trước");
}

TEST_F(I18n, LanguagesTable) {
    ASSERT_EQ(LANGUAGES.size(), 2u);
    EXPECT_EQ(LANGUAGES[0].code, "vi");
    EXPECT_EQ(LANGUAGES[0].name, "Tiếng Việt");
    EXPECT_EQ(LANGUAGES[1].code, "en");
    EXPECT_EQ(LANGUAGES[1].name, "English");
    // Letter case counts here as well, in line with the choice of dictionary.
    EXPECT_TRUE(is_language_code("en"));
    EXPECT_FALSE(is_language_code("EN"));
    EXPECT_FALSE(is_language_code(""));
}

}  // namespace
}  // namespace zav
