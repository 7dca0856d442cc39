#pragma once
// The four global hotkeys that start the capture kinds: their table and defaults, the
// registration pass that keeps the framework's global-shortcut service in step with the
// settings and works out each hotkey's status, the list the pages show, and the press handler
// that turns a registered combination into the start of a capture flow.
//
// Threads: every function may be called from any thread. Registration passes are serialised
// by one lock; the press handler takes only the pressed-key table's lock, never the
// registration lock, so a press during a pass sees either the old or the new table.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/framework.h"

namespace zav {

// One hotkey: its id (also the capture kind it starts) and its default accelerator.
struct HotkeyDef {
    std::string_view id;
    std::string_view default_accel;
};

// The hotkeys in the order every pass and every list takes them. "record" defaults to Digit5.
inline constexpr std::array<HotkeyDef, 4> kHotkeys{{
    {"region", "Ctrl+Shift+Digit1"},
    {"window", "Ctrl+Shift+Digit2"},
    {"screen", "Ctrl+Shift+Digit3"},
    {"record", "Ctrl+Shift+Digit5"},
}};

// Status words of a hotkey after a pass.
inline constexpr std::string_view kHotkeyOk = "ok";        // valid, and registered (or valid in a pause)
inline constexpr std::string_view kHotkeyNone = "none";    // no accelerator
inline constexpr std::string_view kHotkeyBad = "bad";      // the service's parser rejects it
inline constexpr std::string_view kHotkeyDup = "dup";      // same combination as an earlier one
inline constexpr std::string_view kHotkeyTaken = "taken";  // the service refused it

// One element of the list sent to the pages.
struct HotkeyEntry {
    std::string id;
    std::string accel;          // from the settings; empty when none
    std::string default_accel;  // from kHotkeys
    std::string status;         // a status word, or empty before the first pass
    bool operator==(const HotkeyEntry&) const = default;
};
// The page form: { id, accel, default, status }.
Json hotkey_entry_json(const HotkeyEntry& entry);

// True for one of the four ids, byte for byte.
bool is_hotkey_id(std::string_view id);

// The accelerator of a hotkey from the settings' `keys` member of `app`: the entry's text when
// it is a non-empty string, else the empty text (missing, not a string, or `keys` not an object).
std::string hotkey_accel(std::string_view id);

// The four entries in table order, each with its status from the last pass.
std::vector<HotkeyEntry> hotkey_list();
// The same list as a JSON array, as the "keys" event, `key_set` and `shot_info` carry it.
Json hotkey_list_json();

// One registration pass from the current settings (registration false: only unregister, so
// the service holds nothing and presses do nothing). Outside test mode the service is cleared
// and each valid, distinct accelerator registered with it; in test mode the service is never
// touched and only the accelerator equal to ZAV_SHOT_TEST_TAKEN reports "taken". Rebuilds the
// pressed-key and status tables and emits "keys". A refused hotkey never fails the pass.
void register_hotkeys(platform::Framework& fw, bool registration);

// The pass with its environment given: synthetic stands for test mode, taken for the value of
// ZAV_SHOT_TEST_TAKEN (used only when synthetic). register_hotkeys calls this; tests call it to
// play either mode.
void register_hotkeys_with(platform::Framework& fw, bool registration, bool synthetic, std::string_view taken);

// The press handler: a key-down of a combination of the last pass starts a capture flow of
// that hotkey's kind (not from the main page). Releases and unknown combinations do nothing.
void on_hotkey(platform::Framework& fw, std::uint32_t combination, platform::ShortcutState state);
// The form the shortcut service delivers: the accelerator text as it was registered. Parses it
// to its combination and calls on_hotkey with the process-wide framework; nothing happens when
// there is no framework or the text does not parse.
void on_hotkey_accel(const std::string& accel, platform::ShortcutState state);

// How a press starts a flow; by default flow_start(fw, kind, false). Tests put a recorder here;
// an empty function puts the default back.
using HotkeyFlowStart = std::function<void(platform::Framework& fw, const std::string& kind)>;
void set_hotkey_flow_start(HotkeyFlowStart start);

// Empties both tables, as before the first pass. Tests only.
void reset_hotkeys_for_test();

}  // namespace zav
