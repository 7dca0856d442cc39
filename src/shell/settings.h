#pragma once
// The user's preferences: the settings record, its defaults, its two JSON layouts and strict
// reader, and the process-wide store that loads, hands out, patches and saves it.
//
// Threads: every function may be called from any thread unless its comment says otherwise.
// The stored record sits behind one mutex held only to copy or replace it; a whole apply is
// serialised by a second lock, so two patches never lose each other and never share the
// temporary file.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/framework.h"

namespace zav {

// The accent and theme names a setting may hold, in the order core_info lists them; the first
// of each is what an unknown value becomes.
inline constexpr std::string_view kAccents[] = {"auto",    "amber",  "indigo", "teal", "sapphire",
                                                "radiant", "arcane", "dire",   "rose"};
inline constexpr std::string_view kThemes[] = {"dark", "light", "system"};

// One record of preferences. Members keep this order in every JSON form.
struct Settings {
    std::string theme = "dark";
    std::string accent = "auto";
    std::string lang = "vi";
    float font_scale = 1.0f;
    bool autostart = false;
    bool start_hidden = false;
    bool close_to_tray = true;
    Json app = Json::object();  // the capture tool's options, kept sorted by key

    bool operator==(const Settings& other) const = default;
};

// The defaults, with `app` from default_app_settings(). Builds a fresh record on each call.
Settings default_settings();
// The fourteen capture-tool keys with their defaults, sorted by key. Fresh on each call.
Json default_app_settings();

// The compact layout (no white space): the answer of settings_get/settings_set and the payload
// of "settings-changed". font_scale is the shortest decimal of the float, null when not finite.
// Text that is not valid UTF-8 is written with replacement characters, never thrown on.
std::string settings_to_json(const Settings& s);
// The indented layout of settings.json (two blanks per level, no final line feed).
std::string settings_to_pretty_json(const Settings& s);
// The JSON object form (eight members), as the apply merges into and as events carry it.
// font_scale is the double nearest to the float's shortest decimal (null when not finite), so
// that dumping the value writes 0.85 rather than the float's exact binary expansion.
Json settings_to_value(const Settings& s);

// Reads a JSON value by the strict rules: an object; unknown members skipped; missing members
// from the defaults; null or a wrong type of any known member rejects the whole value;
// font_scale converted to the nearest float (beyond the float range: an infinity).
Result<Settings> settings_from_json(const Json& value);
// Reads the text of a settings file: valid UTF-8, no byte-order mark, exactly one JSON value,
// a known member named at most once, then settings_from_json.
Result<Settings> settings_from_text(std::string_view text);

// The corrected record: unknown theme/accent/lang to their first choice, font_scale finite and
// within 0.85..1.3, every default key of `app` present (present keys untouched), a relative
// capture folder `dir` back to the empty text (the default folder).
Settings normalize_settings(Settings s);

// Reads settings.json of the data directory into the store, normalised, and sets the language.
// A missing file gives the defaults silently. Anything else that cannot be used (not a regular
// file, over 8 MiB, unreadable, not valid settings) is opened without blocking and never read
// past the bound; it is renamed to settings.json.bad (replacing an older one), logged at "LOI",
// and the defaults are used. When that rename fails, this run never writes settings.json (see
// save_settings) and says so in the log. The file's content is never written here. Called once
// by set-up.
void load_settings();

// A copy of the stored record.
Settings get_settings();

// Merges a patch (a JSON object: base members replaced, `app` members replaced one by one),
// reads and normalises the result (a patch that does not read leaves the old record), stores
// it, saves settings.json, switches the language and rebuilds the tray menu when `lang`
// changed, syncs autostart when `autostart` changed, and emits "settings-changed". The tray
// rebuild and the emit are posted to the main loop in that order. Returns the stored record.
Settings apply_settings(platform::Framework& fw, const Json& patch);

// Writes the record to settings.json through settings.json.tmp (a stale one is removed, the new
// one created exclusively and never through a link): write, fsync, rename, fsync the folder. A
// failure is logged as "luu cai dat loi: <error>" and returned. Blocks on the disk. Fails
// without writing anything while a damaged settings.json could not be kept aside.
Status save_settings(const Settings& s);

// apply_settings hands its record to one saving thread that writes in apply order and skips a
// record already replaced by a newer one. Waits until every record handed over is written;
// false when the timeout came first. Any thread.
bool flush_settings_saves(std::chrono::milliseconds timeout);

// The largest `app` bag a patch may leave, in bytes of its compact JSON form.
inline constexpr std::size_t kMaxAppBytes = 64 * 1024;
// False when `app` holds a capture folder `dir` that is a non-empty text but not an absolute
// path. Pure.
bool app_dir_acceptable(const Json& app);

// Makes the framework's autostart entry agree with the stored `autostart`; failures are logged
// as "autostart loi: <error>".
void apply_autostart(platform::Framework& fw);

// Typed readers of one member of the stored `app`: a copy, or none when missing; the boolean
// value or false; the string value or the empty text.
std::optional<Json> app_setting(std::string_view key);
bool app_flag(std::string_view key);
std::string app_text(std::string_view key);

// Test only: puts the defaults back into the store.
void reset_settings_for_test();

}  // namespace zav
