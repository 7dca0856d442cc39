#include "library/editor_commands.h"

#include "base/test_mode.h"
#include "library/editor_sessions.h"
#include "library/editor_transfer.h"
#include "library/editor_window.h"
#include "shell/router.h"

namespace zav {
namespace {

CommandResult null_answer() { return CommandValue{Json(nullptr)}; }

// The window commands act on their caller: from the main page or the bar they would mark, show
// or close a window that is not an editor, so there they answer null and do nothing.
bool from_editor(const CommandCall& call) { return find_editor_session(call.window_label).has_value(); }

}  // namespace

void register_editor_commands() {
    set_command_body("ed_load", [](platform::Framework&, const CommandCall& call) -> CommandResult {
        auto bytes = editor_load(call.window_label);
        if (!bytes) return fail(bytes.error());
        return CommandValue{RawBytes{std::move(*bytes)}};
    });
    set_command_body("ed_info", [](platform::Framework&, const CommandCall& call) -> CommandResult {
        return CommandValue{editor_info(call.window_label)};
    });
    set_command_body("ed_ready", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        if (!from_editor(call)) return null_answer();
        ready_editor_window(fw, call.window_label, test_mode());
        return null_answer();
    });
    set_command_body("ed_dirty", [](platform::Framework&, const CommandCall& call) -> CommandResult {
        if (!from_editor(call)) return null_answer();
        set_editor_dirty(call.window_label, call.args.boolean("on"));
        return null_answer();
    });
    set_command_body("ed_close", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        if (!from_editor(call)) return null_answer();
        close_editor_window(fw, call.window_label);
        return null_answer();
    });
    set_command_body("ed_export", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        // Any window may copy or save a picture; only "over" needs the caller's session.
        auto answer = editor_export(fw, call.window_label, call.raw_body, call.body, call.headers);
        if (!answer) return fail(answer.error());
        return CommandValue{std::move(*answer)};
    });
}

}  // namespace zav
