/*
 * Looks up native texts in built-in JSON dictionaries, starting from one process-wide language
 * code. The setter and getter share a single locked slot, and a lookup first copies the code out
 * of it, so parsing runs without the lock.
 */
#include "shell/i18n.h"

#include <algorithm>
#include <mutex>

#include "shell/dictionaries.h"

namespace zav {
namespace {

struct LangSlot {
    std::mutex mutex;
    std::string code;  // empty until the first set_language
};

LangSlot& lang_slot() {
    static LangSlot slot;
    return slot;
}

}  // namespace

bool is_language_code(std::string_view code) {
    return std::any_of(LANGUAGES.begin(), LANGUAGES.end(), [&](const Language& l) { return l.code == code; });
}

void set_language(std::string_view code) {
    std::lock_guard lock(lang_slot().mutex);
    lang_slot().code = code;
}

std::string current_language() {
    std::lock_guard lock(lang_slot().mutex);
    return lang_slot().code.empty() ? std::string("vi") : lang_slot().code;
}

// The match is exact: "EN" or "en-US" yields the Vietnamese text.
std::string_view dictionary_text(std::string_view code) { return code == "en" ? kDictionaryEn : kDictionaryVi; }

Json i18n_dictionary(std::string_view code) {
    // With exceptions turned off, a parse failure yields a discarded value, which is no object, so
    // the check below turns it into an empty one.
    Json dict = Json::parse(dictionary_text(code), nullptr, false);
    return dict.is_object() ? dict : Json::object();
}

std::string i18n_text(std::string_view key) {
    const std::string name(key);
    for (const std::string& lang : {current_language(), std::string("vi")}) {
        const Json dict = i18n_dictionary(lang);
        if (auto it = dict.find(name); it != dict.end() && it->is_string()) return it->get<std::string>();
    }
    return name;
}

void reset_language_for_test() {
    std::lock_guard lock(lang_slot().mutex);
    lang_slot().code.clear();
}

}  // namespace zav
