/*
 * Turns the settings record into JSON and back, and repairs a record whose values cannot be used
 * as they stand. Text goes through settings_from_text, which parses it and looks for repeated
 * names, to settings_from_json, which checks types over a base of defaults. normalize_settings
 * then corrects values of the right type that are unknown or out of range. Writing goes straight
 * to text in one of two layouts, or to a Json value that a patch can be merged into. The functions
 * keep no state between calls.
 */
#include "shell/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include "shell/i18n.h"

namespace zav {
namespace {

// settings_from_text looks for repeats among these names, so a member added to Settings belongs
// here as well as in write_settings, settings_to_value and settings_from_json.
constexpr std::string_view kMembers[] = {"theme",     "accent",       "lang",          "font_scale",
                                         "autostart", "start_hidden", "close_to_tray", "app"};

bool is_member_name(std::string_view name) {
    return std::find(std::begin(kMembers), std::end(kMembers), name) != std::end(kMembers);
}

// Writes a text with standard escaping; bad UTF-8 becomes U+FFFD instead of throwing.
std::string quoted(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

// The shortest decimal that reads back as the same float, always with a digit after the point.
std::string float_text(float f) {
    if (!std::isfinite(f)) return "null";
    char buf[48];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    std::string s(buf, ec == std::errc() ? end : buf);
    // The point goes before an exponent, not at the end: 1 becomes 1.0 and 1e+10 becomes 1.0e+10,
    // while 0.85 is left alone.
    if (s.find('.') == std::string::npos) {
        const auto e = s.find('e');
        s.insert(e == std::string::npos ? s.size() : e, ".0");
    }
    return s;
}

// Copies a JSON value with the members of every object sorted by key in byte order; none when
// objects and arrays nest deeper than the outside-input limit, so the recursion stays bounded.
std::optional<Json> sorted_copy(const Json& value, int depth = 0) {
    // Scalars are copied at any depth. Only an object or array sitting kMaxJsonDepth levels below
    // the root stops the copy, and the none then passes up through each caller, so a partial copy
    // is never returned.
    if (!value.is_structured()) return value;
    if (depth >= kMaxJsonDepth) return std::nullopt;
    if (value.is_object()) {
        // The pointers refer to the keys inside value, which must stay unchanged until the copy is
        // done.
        std::vector<const std::string*> keys;
        for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
        std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        Json out = Json::object();
        for (const auto* k : keys) {
            auto member = sorted_copy(value.at(*k), depth + 1);
            if (!member) return std::nullopt;
            out[*k] = std::move(*member);
        }
        return out;
    }
    Json out = Json::array();
    for (const auto& v : value) {
        auto element = sorted_copy(v, depth + 1);
        if (!element) return std::nullopt;
        out.push_back(std::move(*element));
    }
    return out;
}

// Nearest float of a double; beyond the float range (from halfway past FLT_MAX) an infinity.
// Checked first because converting an out-of-range double to float is undefined.
float to_float(double d) {
    // Halfway between FLT_MAX (0x1.fffffep127) and 2^128. A tie rounds away from FLT_MAX, hence >=
    // below; a double just under the bound still converts to FLT_MAX.
    constexpr double kOverflow = 0x1.ffffffp127;
    if (std::isnan(d)) return std::nanf("");
    if (d >= kOverflow) return INFINITY;
    if (d <= -kOverflow) return -INFINITY;
    return static_cast<float>(d);
}

// Builds the outer object by hand so that float_text goes in unchanged. Member names are fixed
// words and are not escaped; each value passed to member must already be JSON text, and the one
// marked last gets no comma.
std::string write_settings(const Settings& s, bool pretty) {
    const std::string nl = pretty ? "\n  " : "";
    const std::string colon = pretty ? ": " : ":";
    std::string out = "{";
    auto member = [&](std::string_view name, const std::string& value, bool last) {
        out += nl;
        out += '"';
        out += name;
        out += '"';
        out += colon;
        out += value;
        if (!last) out += ',';
    };
    member("theme", quoted(s.theme), false);
    member("accent", quoted(s.accent), false);
    member("lang", quoted(s.lang), false);
    member("font_scale", float_text(s.font_scale), false);
    member("autostart", s.autostart ? "true" : "false", false);
    member("start_hidden", s.start_hidden ? "true" : "false", false);
    member("close_to_tray", s.close_to_tray ? "true" : "false", false);
    std::string app = s.app.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
    if (pretty) {
        // Nested lines sit one level deeper than the dump placed them.
        std::string shifted;
        // Line breaks inside strings are escaped by the dump, so a raw one here is always layout.
        // A key the dump indented by two blanks ends up at four.
        for (char c : app) {
            shifted += c;
            if (c == '\n') shifted += "  ";
        }
        app = std::move(shifted);
    }
    member("app", app, true);
    if (pretty) out += '\n';
    out += '}';
    return out;
}

}  // namespace

// Keys are inserted in byte order, which keeps the bag sorted without a sorting step; a new key
// goes in at its sorted place. normalize_settings also uses this bag to fill in missing keys.
Json default_app_settings() {
    Json keys = Json::object();
    keys["record"] = "Ctrl+Shift+Digit5";
    keys["region"] = "Ctrl+Shift+Digit1";
    keys["screen"] = "Ctrl+Shift+Digit3";
    keys["window"] = "Ctrl+Shift+Digit2";
    Json app = Json::object();
    app["allScreens"] = false;
    app["autoCopy"] = true;
    app["autoSave"] = true;
    app["clicks"] = false;
    app["cursor"] = true;
    app["delay"] = false;
    app["dir"] = "";
    app["format"] = "png";
    app["fps"] = "30";
    app["keys"] = std::move(keys);
    app["mic"] = false;
    // While this is false, setup_app applies a patch that sets it to true and turns close_to_tray
    // off. A file without the key counts as false too.
    app["ready"] = false;
    app["recKind"] = "region";
    app["sysAudio"] = true;
    return app;
}

Settings default_settings() {
    Settings s;
    s.app = default_app_settings();
    return s;
}

std::string settings_to_json(const Settings& s) { return write_settings(s, false); }
std::string settings_to_pretty_json(const Settings& s) { return write_settings(s, true); }

Json settings_to_value(const Settings& s) {
    Json v = Json::object();
    v["theme"] = s.theme;
    v["accent"] = s.accent;
    v["lang"] = s.lang;
    if (std::isfinite(s.font_scale)) {
        // Going through the text keeps a merge stable: 0.85 becomes the double 0.85, and
        // settings_from_json turns that back into the same float.
        const std::string text = float_text(s.font_scale);
        double d = 0;
        std::from_chars(text.data(), text.data() + text.size(), d);
        v["font_scale"] = d;
    } else {
        // settings_from_json refuses this null, so only a record with a finite scale reads back.
        // normalize_settings guarantees that for stored records.
        v["font_scale"] = nullptr;
    }
    v["autostart"] = s.autostart;
    v["start_hidden"] = s.start_hidden;
    v["close_to_tray"] = s.close_to_tray;
    v["app"] = s.app;
    return v;
}

Result<Settings> settings_from_json(const Json& value) {
    if (!value.is_object()) return fail("cai dat khong phai doi tuong JSON");
    // Members are written straight into this record, so one that is missing keeps its default. An
    // error return discards the record along with whatever was already filled in.
    Settings s = default_settings();
    auto bad = [](std::string_view name) { return fail("cai dat sai kieu: " + std::string(name)); };
    for (auto [name, text] : {std::pair{"theme", &s.theme}, {"accent", &s.accent}, {"lang", &s.lang}}) {
        if (auto it = value.find(name); it != value.end()) {
            if (!it->is_string()) return bad(name);
            *text = it->get<std::string>();
        }
    }
    if (auto it = value.find("font_scale"); it != value.end()) {
        if (!it->is_number()) return bad("font_scale");
        // Whole numbers are accepted too. The range is not checked here: 5 passes and is cut to
        // 1.3 by normalize_settings.
        s.font_scale = to_float(it->get<double>());
    }
    for (auto [name, flag] : {std::pair{"autostart", &s.autostart},
                              {"start_hidden", &s.start_hidden},
                              {"close_to_tray", &s.close_to_tray}}) {
        if (auto it = value.find(name); it != value.end()) {
            if (!it->is_boolean()) return bad(name);
            *flag = it->get<bool>();
        }
    }
    if (auto it = value.find("app"); it != value.end()) {
        if (!it->is_object()) return bad("app");
        auto app = sorted_copy(*it);
        if (!app) return fail("cai dat long nhau qua sau: app");
        // The bag replaces the default one as a whole: {"fps": "60"} leaves a single key until
        // normalize_settings adds the others.
        s.app = std::move(*app);
    }
    return s;
}

Result<Settings> settings_from_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return fail("cai dat co BOM");
    std::set<std::string> seen;
    std::string duplicate;
    // Keys of the top-level object arrive at depth 1; a second one of a known name is an error,
    // which the parser itself would hide by keeping only one of them.
    auto on_event = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // A key "theme" inside "app" arrives at depth 2 and is not counted.
        if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& name = parsed.get_ref<const std::string&>();
            // Repeats of unknown names pass, since those members are skipped anyway. Only the
            // first repeated name is kept for the message.
            if (is_member_name(name) && !seen.insert(name).second && duplicate.empty()) duplicate = name;
        }
        // Returning false would make the parser drop the element.
        return true;
    };
    auto value = parse_json(text, on_event);
    if (!value) return fail("cai dat khong doc duoc: " + value.error());
    if (!duplicate.empty()) return fail("cai dat trung ten: " + duplicate);
    return settings_from_json(*value);
}

// Judges only the form of the path, not whether the folder exists: "/srv/shots" passes, "shots"
// and "~/shots" do not. A missing or non-text dir passes as well. apply_settings drops a whole
// patch on false, whereas normalize_settings only empties dir.
bool app_dir_acceptable(const Json& app) {
    if (!app.is_object()) return true;
    auto it = app.find("dir");
    if (it == app.end() || !it->is_string()) return true;
    const auto& dir = it->get_ref<const std::string&>();
    return dir.empty() || std::filesystem::path(dir).is_absolute();
}

Settings normalize_settings(Settings s) {
    auto in = [](const auto& list, const std::string& v) {
        return std::find(std::begin(list), std::end(list), v) != std::end(list);
    };
    if (!in(kThemes, s.theme)) s.theme = kThemes[0];
    if (!in(kAccents, s.accent)) s.accent = kAccents[0];
    if (!is_language_code(s.lang)) s.lang = "vi";
    // Must come before the clamp, which would let a NaN through. It also means that 1e39, read as
    // infinity, becomes 1.0 and not 1.3.
    if (!std::isfinite(s.font_scale)) s.font_scale = 1.0f;
    s.font_scale = std::clamp(s.font_scale, 0.85f, 1.3f);
    if (!s.app.is_object()) s.app = Json::object();
    const Json defaults = default_app_settings();
    // Fills the top level only: a "keys" object that is present but lacks some hotkeys stays as it
    // is.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (!s.app.contains(it.key())) s.app[it.key()] = *it;
    // Shots must never land relative to the folder the program was started from.
    if (!app_dir_acceptable(s.app)) s.app["dir"] = "";
    // A record always comes through settings_from_json, which already refused a deeper bag.
    auto app = sorted_copy(s.app);
    // Sorting comes after the filling because added keys may land out of order. A bag nested too
    // deep is replaced by the defaults as a whole.
    s.app = app ? std::move(*app) : default_app_settings();
    return s;
}

}  // namespace zav
