#include "shell/window_events.h"

#include "shell/first_show.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/test_mode.h"
#include "shell/base_commands.h"
#include "shell/exit_seam.h"
#include "shell/settings.h"

namespace zav {
namespace {
std::atomic<bool> g_quitting{false};

// The command line as the run routine kept it.
bool from_ostrel() {
    const auto args = command_line();
    return std::find(args.begin(), args.end(), "--from-ostrel") != args.end();
}

bool is_editor_label(std::string_view label) { return label.size() >= 7 && label.starts_with("editor-"); }
}  // namespace

bool quitting() { return g_quitting.load(); }

DirtyEditors& dirty_editors() {
    static DirtyEditors set;
    return set;
}

void add_dirty_editor(const std::string& label) {
    auto& d = dirty_editors();
    std::lock_guard lock(d.mutex);
    d.labels.insert(label);
}

void remove_dirty_editor(const std::string& label) {
    auto& d = dirty_editors();
    std::lock_guard lock(d.mutex);
    d.labels.erase(label);
}

std::set<std::string> dirty_editor_labels() {
    auto& d = dirty_editors();
    std::lock_guard lock(d.mutex);
    return d.labels;
}

void reset_window_events_for_test() {
    g_quitting = false;
    auto& d = dirty_editors();
    std::lock_guard lock(d.mutex);
    d.labels.clear();
}

bool ask_close(platform::Framework& fw) {
    std::string label;
    {
        auto& d = dirty_editors();
        std::lock_guard lock(d.mutex);
        if (d.labels.empty()) return false;
        label = *d.labels.begin();
    }
    auto win = fw.window(label);
    if (!win) return false;
    if (!test_mode()) {
        win->unminimize();
        win->set_focus();
    }
    fw.emit_to(label, "ask-close", Json());
    return true;
}

void on_window_event(platform::Framework& fw, platform::WindowEvent& ev) {
    using Kind = platform::WindowEvent::Kind;
    if (ev.kind == Kind::CloseRequested) {
        if (ev.label == "main") {
            if (get_settings().close_to_tray) {
                if (from_ostrel()) {
                    fw.request_exit(0);
                } else {
                    ev.prevent_close();
                    if (auto win = fw.window("main")) win->hide();
                }
            } else {
                fw.request_exit(0);
            }
        }
        if (is_editor_label(ev.label)) {
            ev.prevent_close();
            fw.emit_to(ev.label, "ask-close", Json());
        } else if (ev.label == "bar") {
            ev.prevent_close();
        } else if (ask_close(fw)) {
            ev.prevent_close();
        }
        return;
    }
    if (ev.kind == Kind::Destroyed && is_editor_label(ev.label)) {
        // Two locks, one after the other: the session table's, then the dirty set's.
        remove_editor_session(ev.label);
        remove_dirty_editor(ev.label);
    }
    // An editor's unsaved drawing died with its page; the session stays for the page's new load.
    if (ev.kind == Kind::PageLost && is_editor_label(ev.label)) remove_dirty_editor(ev.label);
    if (ev.kind == Kind::PageReloaded && ev.label == "bar") refresh_recording_bar();
}

void on_run_event(platform::Framework& fw, platform::RunEvent& ev) {
    using Kind = platform::RunEvent::Kind;
    if (ev.kind == Kind::ExitRequested) {
        if (ask_close(fw)) ev.prevent_exit();
        return;
    }
    if (ev.kind != Kind::Exit) return;
    g_quitting.exchange(true);
    stop_recording_for_exit();
    for (int round = 0; round < kExitWaitRounds; ++round) {
        if (!recording_running()) break;
        // The recording may need the desktop answered (window and clipboard traffic) while it
        // finishes its file, so the loop is pumped rather than left blocked.
        fw.pump_events();
        std::this_thread::sleep_for(kExitWaitStep);
    }
    // A warm-up or show thread still asleep must not wake into a framework that is going away.
    stop_first_show_threads(std::chrono::milliseconds(500));
}

}  // namespace zav
