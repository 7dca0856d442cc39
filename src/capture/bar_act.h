#pragma once
// The body of the command `bar_act`: what one button of the floating bar does, decided by the
// mode of the current bar state. With a shot it works on the current shot, with a finished
// recording on the last video, during a recording on the running recording; afterwards it
// updates the bar (a flag in the state, or hides it).
//
// Threads: a command task (any thread but the main loop); it blocks for the clipboard copy,
// the save and the trash move. It may run beside the capture thread and other bar acts: each
// slot is locked only for its own short step.
#include <string_view>

#include "base/result.h"
#include "platform/framework.h"

namespace zav {

// Carries out the act. Acts and modes are compared exactly; an act the mode does not know does
// nothing. Fails with the text of a failed clipboard copy, save, editor window or trash move.
Status bar_act(platform::Framework& fw, std::string_view act);

}  // namespace zav
