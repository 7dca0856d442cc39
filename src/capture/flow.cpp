#include "capture/flow.h"

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/test_mode.h"
#include "capture/bar_state.h"
#include "capture/countdown.h"
#include "capture/picker.h"
#include "capture/recording_session.h"
#include "capture/shot_state.h"
#include "library/capture_files.h"
#include "library/clipboard.h"
#include "library/items.h"
#include "platform/desktop.h"
#include "record/recording_control.h"
#include "shell/recycle_bin.h"
#include "shell/settings.h"

namespace zav {
namespace {

std::atomic<bool> g_capture_busy{false};

std::mutex g_threads_mutex;
std::condition_variable g_threads_cv;
int g_threads = 0;

void thread_started() {
    std::lock_guard lock(g_threads_mutex);
    ++g_threads;
}

void thread_ended() {
    {
        std::lock_guard lock(g_threads_mutex);
        --g_threads;
    }
    g_threads_cv.notify_all();
}

bool recording_runs() { return current_recording() != nullptr; }

// Restores the main window once, on whichever path the run leaves by, when it was hidden.
class MainWindowGuard {
public:
    MainWindowGuard(platform::Framework& fw, bool hidden) : m_fw(fw), m_hidden(hidden) {}
    ~MainWindowGuard() { restore(); }
    MainWindowGuard(const MainWindowGuard&) = delete;
    MainWindowGuard& operator=(const MainWindowGuard&) = delete;
    void restore() {
        if (std::exchange(m_hidden, false)) restore_main_window(m_fw, false);
    }

private:
    platform::Framework& m_fw;
    bool m_hidden;
};

// The outcome of the steps before the shot is kept: a shot, a silent end, or a failure.
struct Taken {
    ImagePtr shot;          // null: no shot
    std::string error;      // set: the run failed with it
};

Taken take_shot(const std::string& kind, MainWindowGuard& main) {
    const auto monitors = list_monitors();
    const Point cursor = cursor_position();
    if (monitors.empty()) return {nullptr, "khong thay man hinh"};
    const MonitorInfo cursor_monitor = monitor_at_point(monitors, cursor).value_or(monitors.front());

    if (app_flag("delay") && !show_countdown(cursor_monitor)) return {};
    settle_screen();

    Rect all;
    for (const auto& m : monitors) all = bounding_union(all, m.rect);

    if (kind == "screen") {
        const Rect area = app_flag("allScreens") ? all : cursor_monitor.rect;
        auto copy = grab_screen_rect(area);
        main.restore();
        if (!copy) return {nullptr, copy.error()};
        return {*copy, {}};
    }

    auto windows = list_windows();
    auto copy = grab_screen_rect(all);
    if (!copy) {
        main.restore();
        return {nullptr, copy.error()};
    }
    auto state = prepare_picker(kind == "window", *copy, monitors, std::move(windows), false,
                                picker_hint_text(kind));
    // Before the picker opens: the top-most picker covers the main window anyway.
    main.restore();
    if (!state) return {nullptr, state.error()};

    const PickResult pick = pick_area(std::move(*state));
    if (pick.kind == PickResult::Kind::Error) return {nullptr, pick.error};
    if (pick.kind != PickResult::Kind::Rectangle && pick.kind != PickResult::Kind::Window) return {};
    auto shot = crop_shot(**copy, pick.rect);
    if (!shot) return {};
    return {*shot, {}};
}

// Steps from keeping the shot to its last bar state. Failures here are part of the shot.
// The copy and the save run side by side and share one PNG encode: the clipboard offers the
// bytes the save writes. The bar still shows "copied" before "saved".
void keep_shot(platform::Framework& fw, ImagePtr image, bool recording) {
    set_last_capture_rect(image->rect());
    set_current_shot(image);

    const bool auto_copy = app_flag("autoCopy");
    const bool auto_save = app_flag("autoSave");
    Json state = {{"mode", "shot"}, {"w", image->w}, {"h", image->h}, {"copied", false},
                  {"saved", false}, {"keep", !(auto_copy || auto_save)}};
    if (!recording) set_bar_state(fw, state);

    auto png = std::make_shared<SharedPng>(image);
    Status copied;
    auto copy = [&] {
        copied = copy_image_to_clipboard(image, png);
        if (copied) state["copied"] = true;
        else state["error"] = copied.error();
        if (!recording && auto_save) set_bar_state(fw, state);
    };
    std::jthread copier;
    if (auto_copy) {
        if (auto_save) {
            try {
                copier = std::jthread(copy);
            } catch (const std::system_error&) {
                copy();  // no thread to spare: one after the other
            }
        } else {
            copy();
        }
    }

    if (auto_save) {
        const ShotSave save =
            save_shot_once(image, [&png](const CapturedImage& img) { return save_shot(img, png.get()); });
        if (copier.joinable()) copier.join();
        if (!save.result) {
            log_error("luu anh loi: " + save.result.error());
            state["error"] = save.result.error();
        } else if (!save.stored) {
            // Discarded from the bar while it was being saved. A file this run wrote goes to
            // the trash unannounced; one that a bar save wrote is that save's business.
            if (save.ran) {
                (void)move_to_recycle_bin(save.result->path);
                db_delete_item(save.result->id);
            }
            return;
        } else {
            state["saved"] = true;
            // The bar's "save" that ran it has announced it already.
            if (save.ran) (void)emit_lib_add(fw, *save.result);
        }
    }

    if (recording) {
        // Members in ascending key order, like every bar state (std::map-backed json sorts).
        fw.emit("shot-quiet", Json(nlohmann::json(state)));
        return;
    }
    if (current_shot_holds(image)) set_bar_state(fw, state);
}

// The whole run; answers the error text of a failed run, or empty.
std::string run_flow(platform::Framework& fw, const std::string& kind, bool from_main_page) {
    if (kind == "record") {
        auto done = run_recording_session(from_main_page);
        return done ? std::string() : done.error();
    }
    const bool recording = recording_runs();
    if (!recording) hide_bar(fw);
    MainWindowGuard main(fw, from_main_page && hide_main_window(fw));

    Taken taken = take_shot(kind, main);
    main.restore();
    if (!taken.error.empty()) return taken.error;
    if (!taken.shot) return {};
    keep_shot(fw, std::move(taken.shot), recording);
    // The shot's big buffers are freed by now (the frozen copy, the encoder's bands); glibc keeps
    // freed heap pages unless asked, and a process that takes 4K shots would hold hundreds of MB.
    ::malloc_trim(0);
    return {};
}

}  // namespace

bool capture_busy() { return g_capture_busy.load(); }
void set_capture_busy(bool on) { g_capture_busy.store(on); }

void flow_start(platform::Framework& fw, std::string kind, bool from_main_page) {
    if (kind == "record" && stop_current_recording()) return;
    if (g_capture_busy.exchange(true)) return;
    thread_started();
    try {
        std::thread([&fw, kind = std::move(kind), from_main_page] {
            run_capture_flow(fw, kind, from_main_page);
            thread_ended();
        }).detach();
    } catch (const std::system_error& e) {
        // The request cannot run; say so the way a failed run does.
        thread_ended();
        g_capture_busy.store(false);
        log_error(std::string("khong tao duoc luong chup: ") + e.what());
    }
}

void run_capture_flow(platform::Framework& fw, const std::string& kind, bool from_main_page) {
    // Shots allocate and free buffers of tens of MB on several threads. A fixed threshold keeps
    // every one of them in its own mapping, returned to the system when freed; glibc's moving
    // threshold would otherwise put them on arena heaps that only grow.
    static const bool fixed_mmap_threshold = ::mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    (void)fixed_mmap_threshold;
    std::string error;
    try {
        error = run_flow(fw, kind, from_main_page);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "loi khong ro";
    }
    g_capture_busy.store(false);
    if (error.empty()) return;
    log_error(kind + ": " + error);
    set_bar_state(fw, Json{{"mode", "error"}, {"error", error}});
}

int running_capture_flows() {
    std::lock_guard lock(g_threads_mutex);
    return g_threads;
}

bool wait_capture_flows_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(g_threads_mutex);
    return g_threads_cv.wait_for(lock, timeout, [] { return g_threads == 0; });
}

bool hide_main_window(platform::Framework& fw) {
    if (test_mode()) return false;
    return hide_visible_window(fw, "main", kHideMainWait);
}

bool hide_visible_window(platform::Framework& fw, std::string_view label, std::chrono::milliseconds wait) {
    // The answer is shared with the posted call, which may run after the wait has given up:
    // then it must not hide a window that nobody will restore.
    struct Answer {
        std::mutex mutex;
        bool gave_up = false;
        bool hid = false;
    };
    auto answer = std::make_shared<Answer>();
    const bool ran = fw.call_on_main(
        [&fw, answer, label = std::string(label)] {
            std::lock_guard lock(answer->mutex);
            if (answer->gave_up) return;
            auto win = fw.window(label);
            if (!win || !win->is_visible() || win->is_minimized()) return;
            win->hide();
            answer->hid = true;
        },
        wait);
    std::lock_guard lock(answer->mutex);
    if (!ran) answer->gave_up = true;
    return answer->hid;
}

void restore_main_window(platform::Framework& fw, bool minimised) {
    fw.post([&fw, minimised] {
        auto win = fw.window("main");
        if (!win) return;
        win->show_without_focus();
        if (minimised) win->minimize();
    });
}

void settle_screen() {
    if (test_mode()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
}

std::optional<ImagePtr> crop_shot(const CapturedImage& copy, const Rect& picked) {
    const Rect part = intersect(picked, copy.rect());
    if (part.empty()) return std::nullopt;
    auto shot = crop_image(copy, part);
    if (!shot) return std::nullopt;
    return *shot;
}

}  // namespace zav
