#pragma once
// The one JSON type of the program: member order is kept as written, which the settings
// file and the library item payloads rely on.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace zav {
using Json = nlohmann::ordered_json;

// Deepest nesting of objects and arrays accepted from outside the program (pages, files,
// other processes). The parser itself is iterative, but copying, comparing and walking a value
// recurse once per level, so a deep enough value would run any of them out of stack.
inline constexpr int kMaxJsonDepth = 64;

// The text of a parse refused for its nesting.
inline constexpr std::string_view kJsonTooDeepText = "JSON nested too deeply";

// Optional hook into the parse, as the parser's own callback: depth, event, the value so far;
// false drops the value.
using JsonParseHook = std::function<bool(int depth, Json::parse_event_t event, Json& parsed)>;

// Parses outside input strictly (no comments, one value, nothing after it). Fails with the
// parser's message for invalid text and with kJsonTooDeepText when objects and arrays nest
// deeper than max_depth; the parse stops at the first level too deep, so no deep value is ever
// built.
inline Result<Json> parse_json(std::string_view text, const JsonParseHook& hook = {},
                               int max_depth = kMaxJsonDepth) {
    struct TooDeep {};
    // The parser reports the depth before it enters a container: the outermost one starts at 0.
    Json::parser_callback_t guard = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= max_depth)
            throw TooDeep{};
        return hook ? hook(depth, event, parsed) : true;
    };
    try {
        return Json::parse(text.begin(), text.end(), guard, true, false);
    } catch (const TooDeep&) {
        return fail(std::string(kJsonTooDeepText));
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace zav
