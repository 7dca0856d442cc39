/*
 * Lets a test driver act as the user and read state back through one command keyed by an act name.
 * The registered body unpacks the call's arguments for test_do, which refuses outside test mode
 * and otherwise hands over to test_act; that one turns the act name into a call into the capture,
 * recording or platform code. Acts that only do something answer JSON null, the others answer the
 * value they read.
 */
#include "app/test_command.h"

#include <string>

#include "base/test_mode.h"
#include "capture/flow.h"
#include "capture/picker_slot.h"
#include "capture/pin_model.h"
#include "capture/synthetic_desktop.h"
#include "record/click.h"
#include "shell/router.h"

namespace zav {
namespace {

// Every name other than down, move and up ends in the Esc call, so the caller has to filter names
// first, as test_act does. Esc ignores p.
Result<Json> picker_act(std::string_view act, Point p) {
    Status done;
    if (act == "down") done = test_picker_down(p);
    else if (act == "move") done = test_picker_move(p);
    else if (act == "up") done = test_picker_up(p);
    else done = test_picker_esc();
    if (!done) return fail(done.error());
    return Json(nullptr);
}

Result<Json> bar_info(platform::Framework& fw) {
    auto bar = fw.window("bar");
    if (!bar) return fail("bar");
    return Json{{"affinity", bar->capture_excluded() ? kAffinityExcluded : 0}, {"visible", bar->is_visible()}};
}

}  // namespace

Result<Json> test_act(platform::Framework& fw, std::string_view act, std::int32_t x, std::int32_t y,
                      std::string_view id) {
    if (act == "px") {
        // The lowest byte comes first: v = 0xFF102030 answers [48, 32, 16, 255].
        const std::uint32_t v = test_pixel(x, y);
        // The order in which a captured image stores a pixel: blue, green, red, alpha.
        return Json::array({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24});
    }
    if (act == "log") {
        Json out = Json::array();
        for (auto& entry : take_test_log()) out.push_back(std::move(entry));
        return out;
    }
    if (act == "key") {
        flow_start(fw, std::string(id), false);
        return Json(nullptr);
    }
    if (act == "bar") return bar_info(fw);
    if (act == "show") {
        platform::show_offscreen("main");
        return Json(nullptr);
    }
    if (act == "pins") return Json{{"n", open_pins()}, {"last", last_pin()}};
    if (act == "click") {
        push_test_click(x, y);
        return Json(nullptr);
    }
    if (act == "picking") return Json(test_picker_open());
    if (act == "down" || act == "move" || act == "up" || act == "esc") return picker_act(act, Point{x, y});
    return fail("act");
}

Result<Json> test_do(platform::Framework& fw, std::string_view act, std::int32_t x, std::int32_t y,
                     std::string_view id) {
    if (!test_mode()) return fail("chi dung khi kiem thu");
    return test_act(fw, act, x, y, id);
}

void register_test_command() {
    set_command_body("test_do", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        // A call without an id passes an empty string; of the acts, only "key" reads it.
        auto answer = test_do(fw, call.args.text("act"), call.args.i32("x"), call.args.i32("y"),
                              call.args.opt_text("id").value_or(""));
        if (!answer) return fail(answer.error());
        return CommandValue{std::move(*answer)};
    });
}

}  // namespace zav
