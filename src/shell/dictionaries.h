#pragma once
// The two built-in dictionaries as UTF-8 JSON texts: first member "_meta" {"name": ...}, then
// the same keys in the same order in both. Constant data; any thread.
#include <string_view>

namespace zav {

extern const std::string_view kDictionaryVi;
extern const std::string_view kDictionaryEn;

}  // namespace zav
