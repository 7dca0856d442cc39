#pragma once
// The editor page's commands: `ed_load`, `ed_info`, `ed_ready`, `ed_dirty`, `ed_close` and
// `ed_export`, each acting on the window that sent it, registered with the router in one call.
// `ed_ready`, `ed_dirty`, `ed_close` and `ed_export` answer "gone" and change nothing when the
// calling window is not an open editor (the main page, the bar, an editor already destroyed).
//
// Threads: the bodies run on command tasks (any thread but the main loop).
namespace zav {

// Registers the bodies of the six editor commands. Call once at start-up, before pages call.
void register_editor_commands();

}  // namespace zav
