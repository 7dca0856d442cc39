/*
 * Turns the accelerators in the settings into registered shortcuts, and key presses into capture
 * flows. A pass clears the service, judges the hotkeys in table order, then replaces the
 * pressed-key and status tables and emits the new list. A press travels the other way: its text is
 * parsed to a combination identifier, looked up in the pressed-key table, and the hotkey id found
 * there becomes the capture kind. The pass lock is taken before the table locks, which are held
 * one at a time.
 */
#include "capture/hotkeys.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "base/test_mode.h"
#include "capture/flow.h"
#include "shell/settings.h"

namespace zav {
namespace {

// Held for a whole pass, so passes never interleave.
std::mutex g_register_mutex;

// (combination identifier, hotkey id) of the hotkeys the last pass registered, in table order.
std::mutex g_pressed_mutex;
std::vector<std::pair<std::uint32_t, std::string>> g_pressed;

// Hotkey id -> status word of the last pass.
std::mutex g_status_mutex;
// The transparent comparison lets hotkey_list search by string_view without building a string.
std::map<std::string, std::string, std::less<>> g_status;

std::mutex g_flow_start_mutex;
HotkeyFlowStart g_flow_start;

void start_flow(platform::Framework& fw, const std::string& kind) {
    // Copied under the lock and called after its release, so a start function may itself call
    // set_hotkey_flow_start without deadlock.
    HotkeyFlowStart start;
    {
        std::lock_guard lock(g_flow_start_mutex);
        start = g_flow_start;
    }
    if (start)
        start(fw, kind);
    else
        flow_start(fw, kind, false);
}

void log_refused(std::string_view accel, std::string_view id, std::string_view error) {
    log_info("phim tat " + std::string(accel) + " (" + std::string(id) + ") khong dang ky duoc: " + std::string(error));
}

}  // namespace

Json hotkey_entry_json(const HotkeyEntry& entry) {
    // Members in ascending key order, like every JSON object the program writes.
    return Json{{"accel", entry.accel}, {"default", entry.default_accel}, {"id", entry.id}, {"status", entry.status}};
}

bool is_hotkey_id(std::string_view id) {
    for (const auto& def : kHotkeys)
        if (def.id == id) return true;
    return false;
}

std::string hotkey_accel(std::string_view id) {
    const auto keys = app_setting("keys");
    // Settings are free-form JSON, so each level's type is checked before use; a wrong type reads
    // as no accelerator.
    if (!keys || !keys->is_object()) return {};
    const auto it = keys->find(std::string(id));
    if (it == keys->end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::vector<HotkeyEntry> hotkey_list() {
    std::vector<HotkeyEntry> out;
    std::lock_guard lock(g_status_mutex);
    for (const auto& def : kHotkeys) {
        // Before the first pass the table is empty, and the status stays an empty text.
        const auto it = g_status.find(def.id);
        out.push_back(HotkeyEntry{std::string(def.id), hotkey_accel(def.id), std::string(def.default_accel),
                                  it == g_status.end() ? std::string() : it->second});
    }
    return out;
}

Json hotkey_list_json() {
    Json out = Json::array();
    for (const auto& entry : hotkey_list()) out.push_back(hotkey_entry_json(entry));
    return out;
}

void register_hotkeys(platform::Framework& fw, bool registration) {
    const char* taken = std::getenv("ZAV_SHOT_TEST_TAKEN");
    // A null pointer must not become a string_view. The empty text matches no hotkey, because
    // empty accelerators are sorted out before the comparison with taken.
    register_hotkeys_with(fw, registration, test_mode(), taken ? taken : "");
}

void register_hotkeys_with(platform::Framework& fw, bool registration, bool synthetic, std::string_view taken) {
    std::lock_guard pass(g_register_mutex);
    auto& service = fw.shortcuts();
    // A failure to release is not worth reporting: the registrations below say what holds.
    if (!synthetic) (void)service.unregister_all();

    // Both tables are built locally and swapped in at the end, so presses and list readers do not
    // wait for the service calls.
    std::vector<std::pair<std::uint32_t, std::string>> pressed;
    std::map<std::string, std::string, std::less<>> status;
    for (const auto& def : kHotkeys) {
        const std::string id(def.id);
        const std::string accel = hotkey_accel(def.id);
        std::string_view word = kHotkeyOk;
        if (accel.empty()) {
            word = kHotkeyNone;
        } else if (auto parsed = platform::parse_accelerator(accel); !parsed) {
            // parsed stays in scope for the branches below, which can use parsed->id because a
            // failed parse ends here.
            word = kHotkeyBad;
        } else if (std::any_of(pressed.begin(), pressed.end(), [&](const auto& p) { return p.first == parsed->id; })) {
            // Identifiers are compared, not texts, so two spellings that parse to the same
            // identifier still clash. The earlier hotkey in the table keeps the combination.
            word = kHotkeyDup;
        } else if (!registration) {
            // Nothing joins pressed during a pause, so the swapped-in table is empty and on_hotkey
            // finds no match.
            word = kHotkeyOk;
        } else if (synthetic) {
            if (accel == taken) {
                word = kHotkeyTaken;
                log_refused(accel, id, "taken");
            } else {
                pressed.emplace_back(parsed->id, id);
            }
        } else if (auto done = service.register_shortcut(accel); !done) {
            // A refused combination stays out of pressed, so a later hotkey with the same one is
            // tried in its own right.
            word = kHotkeyTaken;
            log_refused(accel, id, done.error());
        } else {
            pressed.emplace_back(parsed->id, id);
        }
        status[id] = std::string(word);
    }
    {
        std::lock_guard lock(g_pressed_mutex);
        g_pressed = std::move(pressed);
    }
    {
        std::lock_guard lock(g_status_mutex);
        g_status = std::move(status);
    }
    // The status lock must be free by now, since hotkey_list takes it again. The pass lock is
    // still held, so events leave in the order of their passes.
    fw.emit("keys", hotkey_list_json());
}

void on_hotkey(platform::Framework& fw, std::uint32_t combination, platform::ShortcutState state) {
    // Acting on key-down alone gives one start per press and release pair.
    if (state != platform::ShortcutState::Pressed) return;
    std::string kind;
    {
        std::lock_guard lock(g_pressed_mutex);
        for (const auto& [id, hotkey] : g_pressed) {
            if (id == combination) {
                // Copied out so that the flow starts after the lock is released. With the default
                // table, the identifier of Ctrl+Shift+Digit2 yields "window".
                kind = hotkey;
                break;
            }
        }
    }
    if (!kind.empty()) start_flow(fw, kind);
}

void on_hotkey_accel(const std::string& accel, platform::ShortcutState state) {
    auto* fw = platform::framework();
    if (!fw) return;
    // Parsing gives the same identifier that the pass stored, so the lookup does not depend on
    // spelling.
    const auto parsed = platform::parse_accelerator(accel);
    if (!parsed) return;
    on_hotkey(*fw, parsed->id, state);
}

void set_hotkey_flow_start(HotkeyFlowStart start) {
    std::lock_guard lock(g_flow_start_mutex);
    g_flow_start = std::move(start);
}

void reset_hotkeys_for_test() {
    // Waits for a running pass to finish, which would otherwise refill the tables after they were
    // cleared.
    std::lock_guard pass(g_register_mutex);
    {
        std::lock_guard lock(g_pressed_mutex);
        g_pressed.clear();
    }
    std::lock_guard lock(g_status_mutex);
    g_status.clear();
}

}  // namespace zav
