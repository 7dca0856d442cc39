#pragma once
// What the exit guard and the window-event handler need from the recording and editor modules.
// Until those modules provide them, there is never a recording and no editor session.
// Every function may be called from any thread.
#include <string>

namespace zav {

// True while a recording holds the current-recording slot.
bool recording_running();
// Tells the running recording, if any, to stop (sets its stop flag); returns at once.
void stop_recording_for_exit();
// Drops the editor session of a destroyed editor window.
void remove_editor_session(const std::string& label);

}  // namespace zav
