#pragma once
// What the exit guard and the window-event handler need from the recording and editor modules,
// kept behind these calls so the shell does not depend on their types. They forward to
// the current-recording slot and the editor session table. Any thread.
#include <string>

namespace zav {

// True while a recording holds the current-recording slot.
bool recording_running();
// Tells the running recording, if any, to stop (sets its stop flag); returns at once.
void stop_recording_for_exit();
// Drops the editor session of a destroyed editor window.
void remove_editor_session(const std::string& label);
// Gives the bar's reloaded page the running recording's state as of now, when it shows one.
void refresh_recording_bar();

}  // namespace zav
