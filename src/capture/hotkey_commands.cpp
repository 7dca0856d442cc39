#include "capture/hotkey_commands.h"

#include <string>

#include "capture/hotkeys.h"
#include "shell/router.h"
#include "shell/settings.h"

namespace zav {

Result<Json> key_set(platform::Framework& fw, std::string_view id, std::string_view accel) {
    if (!is_hotkey_id(id)) return fail(std::string(kHotkeyBad));
    if (!accel.empty() && !platform::parse_accelerator(accel)) return fail(std::string(kHotkeyBad));

    Json keys = app_setting("keys").value_or(Json::object());
    if (!keys.is_object()) keys = Json::object();
    // Stored exactly as received, so the page shows back what it sent.
    keys[std::string(id)] = std::string(accel);
    // A failed save is logged by the store; the in-memory settings still hold the change.
    apply_settings(fw, Json{{"app", Json{{"keys", std::move(keys)}}}});

    register_hotkeys(fw, true);
    return hotkey_list_json();
}

void key_pause(platform::Framework& fw, bool on) { register_hotkeys(fw, !on); }

void register_hotkey_commands() {
    set_command_body("key_set", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        auto list = key_set(fw, call.args.text("id"), call.args.text("accel"));
        if (!list) return fail(list.error());
        return CommandValue{std::move(*list)};
    });
    set_command_body("key_pause", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        key_pause(fw, call.args.boolean("on"));
        return CommandValue{Json(nullptr)};
    });
}

}  // namespace zav
