#pragma once
// The bodies of the commands `bar_state` and `bar_fit`, and their registration with the router.
// Both run on command tasks (any thread).
#include <functional>

#include "base/json.h"
#include "base/rect.h"
#include "base/result.h"
#include "platform/framework.h"

namespace zav {

// `bar_state`: the stored bar state, or null.
Result<Json> bar_state_cmd();

// `bar_fit` with the page's size in CSS pixels: places and shows the bar beside the last
// captured area (see capture/bar_window.h). Answers success in every case; the page stays
// invisible until the next state when the bar cannot be placed.
Status bar_fit_cmd(platform::Framework& fw, const Rect& last_capture_rect, float w, float h);

// Registers both bodies with the router. last_rect reads the capture flow's last_capture_rect
// (under its lock) at each call.
void register_bar_commands(std::function<Rect()> last_rect);

}  // namespace zav
