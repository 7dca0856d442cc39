/*
 * Connects the page's capture commands to the capture and recording code: each body here reads its
 * arguments from the call, runs the action and answers with JSON, or null when there is nothing to
 * report.
 */
#include "app/commands.h"

#include "app/test_command.h"
#include "capture/bar_act.h"
#include "capture/bar_commands.h"
#include "capture/flow.h"
#include "capture/hotkey_commands.h"
#include "capture/hotkeys.h"
#include "capture/shot_state.h"
#include "library/capture_files.h"
#include "record/recording_control.h"
#include "record/recovery.h"
#include "shell/router.h"

namespace zav {

Json shot_info(platform::Framework& fw) {
    (void)fw;
    // Members in ascending key order, like every JSON object the program writes.
    return Json{{"dir", output_dir().string()},
                {"keys", hotkey_list_json()},
                {"recording", current_recording() != nullptr},
                {"recovered", take_recovered_count()}};
}

void register_capture_commands() {
    register_hotkey_commands();
    set_command_body("shot_start", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        flow_start(fw, call.args.text("kind"), true);
        return CommandValue{Json(nullptr)};
    });
    set_command_body("shot_info", [](platform::Framework& fw, const CommandCall&) -> CommandResult {
        return CommandValue{shot_info(fw)};
    });
    set_command_body("bar_act", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        // Only a failure carries text back to the page; success has no value of its own.
        if (auto done = bar_act(fw, call.args.text("act")); !done) return fail(done.error());
        return CommandValue{Json(nullptr)};
    });
    // Passed as a callable, so the rectangle is looked up whenever the bar commands ask, not fixed
    // at registration, which happens at start-up before pages call.
    register_bar_commands([] { return last_capture_rect(); });
    register_test_command();
}

}  // namespace zav
