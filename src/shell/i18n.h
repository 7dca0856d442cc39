#pragma once
// Native texts in two languages: the languages table, the current language of native texts and
// lookups in the built-in dictionaries (Vietnamese, the fallback, and English).
// Threads: every function may be called from any thread; the current language has its own lock.
#include <array>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zav {

struct Language {
    std::string_view code;
    std::string_view name;
};

// The languages table, in its order; its codes are the valid values of the setting `lang`.
inline constexpr std::array<Language, 2> LANGUAGES{{{"vi", "Tiếng Việt"}, {"en", "English"}}};
// True when the code is exactly one of the languages' codes.
bool is_language_code(std::string_view code);

// Replaces the current language with the code, unchecked (callers pass normalised codes).
void set_language(std::string_view code);
// The current language, or "vi" before any set_language.
std::string current_language();

// The English dictionary for exactly "en", the Vietnamese one for every other code; parsed
// anew on each call (an empty object if the built-in text failed to parse). First member
// "_meta" {"name": ...}, then the keys.
Json i18n_dictionary(std::string_view code);
// The built-in dictionary texts themselves (UTF-8 JSON).
std::string_view dictionary_text(std::string_view code);

// The text of a key in the current language, else in Vietnamese, else the key itself. Members
// whose value is not a string (such as "_meta") count as missing.
std::string i18n_text(std::string_view key);

// Test only: empties the current language again.
void reset_language_for_test();

}  // namespace zav
