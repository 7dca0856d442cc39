/*
 * Adapts the bar's state and placement functions to the router's command signature: the state is
 * returned as JSON, and a fit answers JSON null.
 */
#include "capture/bar_commands.h"

#include "capture/bar_state.h"
#include "capture/bar_window.h"
#include "shell/router.h"

namespace zav {

Result<Json> bar_state_cmd() { return bar_state_clone(); }

Status bar_fit_cmd(platform::Framework& fw, const Rect& last_capture_rect, float w, float h) {
    bar_fit(fw, last_capture_rect, w, h);
    return {};
}

void register_bar_commands(std::function<Rect()> last_rect) {
    set_command_body("bar_state", [](platform::Framework&, const CommandCall&) -> CommandResult {
        auto state = bar_state_cmd();
        if (!state) return fail(state.error());
        return CommandValue{std::move(*state)};
    });
    set_command_body("bar_fit", [last_rect = std::move(last_rect)](platform::Framework& fw,
                                                                   const CommandCall& call) -> CommandResult {
        // Calling an empty std::function would throw, so without a source the zero rectangle is
        // used, which place_bar treats as nothing captured yet.
        const Rect area = last_rect ? last_rect() : Rect{};
        if (auto done = bar_fit_cmd(fw, area, call.args.f32("w"), call.args.f32("h")); !done) return fail(done.error());
        return CommandValue{Json(nullptr)};
    });
}

}  // namespace zav
