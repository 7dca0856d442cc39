#pragma once
// What closing a window means and how the program ends: the window-event handler, the run-event
// handler with the exit guard, and the process-wide quitting flag and set of dirty editors.
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/framework.h"

namespace zav {

// True from the final exit on; never reset. Any thread, without a lock.
bool quitting();

// The labels of the editor windows that report unsaved changes, behind their own mutex. Any
// thread; the lock is held only for the one change or copy.
struct DirtyEditors {
    std::mutex mutex;
    std::set<std::string> labels;
};
DirtyEditors& dirty_editors();
void add_dirty_editor(const std::string& label);
void remove_dirty_editor(const std::string& label);
std::set<std::string> dirty_editor_labels();

// While an editor has unsaved changes: brings one of them forward (not in test mode), sends it
// "ask-close" and answers true, so the caller refuses its close or exit. False when there is
// none or its window is gone. Main thread.
bool ask_close(platform::Framework& fw);

// The window-event handler: the main window hides to the tray or exits, editors are asked, the
// bar never closes, and a destroyed editor loses its session and its dirty mark. An editor whose
// page was lost with its web process loses its dirty mark (not its session: the page loads it
// again), and the bar's reloaded page gets a running recording's state anew. Main thread.
void on_window_event(platform::Framework& fw, platform::WindowEvent& ev);

// The run-event handler: an exit request passes the exit guard; the final exit sets quitting,
// stops a running recording and waits for it at most kExitWaitRounds x kExitWaitStep while
// keeping the main loop answered. Main thread.
void on_run_event(platform::Framework& fw, platform::RunEvent& ev);

inline constexpr int kExitWaitRounds = 1500;
inline constexpr std::chrono::milliseconds kExitWaitStep{20};

// Clears quitting and the dirty set (tests only).
void reset_window_events_for_test();

}  // namespace zav
