#include "shell/first_show.h"

#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "platform/desktop.h"
#include "shell/main_window.h"

namespace zav {
namespace {

// The plain threads of this module, counted so that the exit (and a test) can wake and await
// them. Never destroyed: a thread may still finish while the process ends.
struct ThreadGroup {
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    bool stopping = false;
};

ThreadGroup& group() {
    static auto* g = new ThreadGroup;
    return *g;
}

std::atomic<bool> g_config_windows_started{false};

std::mutex g_probe_mutex;
PlacementProbe g_probe;

// Sleeps for d unless a stop is asked first; false when stopped.
bool nap(std::chrono::milliseconds d) {
    auto& g = group();
    std::unique_lock lock(g.mutex);
    return !g.cv.wait_for(lock, d, [&] { return g.stopping; });
}

bool stopping() {
    auto& g = group();
    std::lock_guard lock(g.mutex);
    return g.stopping;
}

// Runs fn on a new plain thread of the group; false (logged) when the thread cannot start.
bool spawn(const char* what, std::function<void()> fn) {
    auto& g = group();
    {
        std::lock_guard lock(g.mutex);
        ++g.running;
    }
    try {
        std::thread([what, fn = std::move(fn)] {
            try {
                fn();
            } catch (const std::exception& e) {
                log_error(std::string(what) + " loi: " + e.what());
            } catch (...) {
                log_error(std::string(what) + " loi");
            }
            auto& grp = group();
            std::lock_guard lock(grp.mutex);
            --grp.running;
            grp.cv.notify_all();
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        std::lock_guard lock(g.mutex);
        --g.running;
        g.cv.notify_all();
        log_error(std::string("khong tao duoc luong ") + what + ": " + e.what());
        return false;
    }
}

bool wait_all(std::chrono::milliseconds timeout) {
    auto& g = group();
    std::unique_lock lock(g.mutex);
    return g.cv.wait_for(lock, timeout, [&] { return g.running == 0; });
}

PlacementDesktop desktop_from_model() {
    PlacementDesktop desktop;
    desktop.pointer = cursor_position();
    for (const auto& m : list_monitors()) desktop.monitors.push_back({m.rect, m.work, double(m.scale), m.primary});
    return desktop;
}

PlacementDesktop read_desktop() {
    PlacementProbe probe;
    {
        std::lock_guard lock(g_probe_mutex);
        probe = g_probe;
    }
    return probe ? probe() : desktop_from_model();
}

int to_int(std::uint32_t v) { return v > std::uint32_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(v); }

// The labels whose creation runs now, so that the start-up creation and an on-demand one never
// build the same window twice.
std::mutex g_creating_mutex;
std::set<std::string, std::less<>> g_creating;

bool claim_creation(std::string_view label) {
    std::lock_guard lock(g_creating_mutex);
    return g_creating.emplace(label).second;
}

void release_creation(std::string_view label) {
    std::lock_guard lock(g_creating_mutex);
    if (auto it = g_creating.find(label); it != g_creating.end()) g_creating.erase(it);
}

// The scale a configured window is first built at: the primary monitor's (the placement's
// fallback), 1 without monitors. The shell sizes the windows again before they are shown.
double config_scale() {
    const auto monitors = read_desktop().monitors;
    for (const auto& m : monitors)
        if (m.primary) return m.scale;
    return monitors.empty() ? 1.0 : monitors.front().scale;
}

std::atomic<std::chrono::milliseconds::rep> g_retry_wait_ms{kCreateRetryWait.count()};

// Builds one configured window, trying again after a failure; true when this call made it.
// Another creation of the same label under way makes it return at once.
bool create_config_window(platform::Framework& fw, const platform::WindowDef& def, int attempts) {
    if (!claim_creation(def.label)) return false;
    bool made = false;
    std::string error;  // of the last failed attempt; a failed window is logged once
    for (int attempt = 1; attempt <= attempts && !made; ++attempt) {
        if (fw.window(def.label)) break;
        if (attempt > 1 && !nap(std::chrono::milliseconds(g_retry_wait_ms.load()))) break;
        if (auto w = fw.create_window(platform::physical_def(def, config_scale()))) {
            log_timed("tao cua so phu: " + def.label);
            made = true;
        } else {
            error = w.error();
        }
    }
    if (!made && !error.empty() && !fw.window(def.label))
        log_error("khong tao duoc cua so " + def.label + ": " + error);
    release_creation(def.label);
    return made;
}

void warmup_thread(platform::Framework& fw, bool start_hidden, std::chrono::milliseconds delay) {
    if (!nap(delay)) return;
    if (!start_hidden && !main_shown().load()) show_main_window(fw);
    start_config_windows(fw);
}

}  // namespace

std::atomic<bool>& start_hidden_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

void set_placement_probe(PlacementProbe probe) {
    std::lock_guard lock(g_probe_mutex);
    g_probe = std::move(probe);
}

void size_and_center_main(platform::Framework& fw) {
    auto win = fw.window("main");
    const platform::WindowDef* def = fw.config().window_def("main");
    if (!win || !def) return;
    auto monitor = monitor_for_placement(read_desktop());
    if (!monitor) return;

    const Rect& work = monitor->work_area;
    const MainSize size = main_window_size(int(work.width()), int(work.height()), monitor->scale, def->width,
                                           def->height, def->min_width > 0 ? def->min_width : kDefaultMinWidth,
                                           def->min_height > 0 ? def->min_height : kDefaultMinHeight);
    // The minimum never exceeds the chosen size, so a small work area cannot force the window
    // past it.
    win->set_min_size(to_int(size.physical_min_width), to_int(size.physical_min_height));
    win->set_position(work.left, work.top);
    win->set_size(to_int(size.physical_width), to_int(size.physical_height));
    // Centre by the outer frame the window really got; without it the window stays at the
    // work area's corner.
    auto outer = win->outer_rect();
    if (!outer) return;
    const Point at = centred_position(work, outer->width(), outer->height());
    win->set_position(at.x, at.y);
}

void start_warmup_thread(platform::Framework& fw) { start_warmup_thread(fw, start_hidden_flag().load()); }

void start_warmup_thread(platform::Framework& fw, bool start_hidden, std::chrono::milliseconds delay) {
    // Set-up cannot go on without its fallback show: a hidden window nobody can open.
    if (!spawn("khoi dong", [&fw, start_hidden, delay] { warmup_thread(fw, start_hidden, delay); })) std::abort();
}

void start_show_when_fitted(platform::Framework& fw) {
    // When this thread cannot start the warm-up thread still shows the window.
    spawn("hien cua so", [&fw] { show_when_fitted(fw); });
}

void show_when_fitted(platform::Framework& fw) {
    if (!start_hidden_flag().load() && !main_shown().load()) {
        if (auto win = fw.window("main")) {
            bool fitted = false;
            for (int round = 0; round < kFitRounds && !fitted; ++round) {
                if (win->content_fitted()) {
                    fitted = true;
                    if (!nap(kFitSettleWait)) return;
                } else if (!nap(kFitRoundWait)) {
                    return;
                }
            }
            if (!fitted) log_error("cua so: noi dung chua khop co sau 1,5 giay, van hien");
        }
        if (!main_shown().load()) show_main_window(fw);
    }
    start_config_windows(fw);
}

void start_config_windows(platform::Framework& fw) {
    if (g_config_windows_started.exchange(true)) return;
    spawn("tao cua so phu", [&fw] { create_config_windows(fw); });
}

void create_config_windows(platform::Framework& fw) {
    for (const auto& def : fw.config().windows) {
        if (stopping()) return;
        if (def.create_at_start) continue;
        if (fw.window(def.label)) continue;
        create_config_window(fw, def, kCreateAttempts);
    }
}

void ensure_config_window(platform::Framework& fw, std::string_view label) {
    if (fw.window(label) || stopping()) return;
    const platform::WindowDef* def = fw.config().window_def(label);
    if (!def) return;
    {
        std::lock_guard lock(g_creating_mutex);
        if (g_creating.contains(label)) return;
    }
    fw.spawn_task([&fw, def = *def] { create_config_window(fw, def, kCreateAttempts); });
}

bool stop_first_show_threads(std::chrono::milliseconds timeout) {
    {
        auto& g = group();
        std::lock_guard lock(g.mutex);
        g.stopping = true;
        g.cv.notify_all();
    }
    return wait_all(timeout);
}

void set_create_retry_wait_for_test(std::chrono::milliseconds wait) {
    g_retry_wait_ms.store(wait.count());
}

bool reset_first_show_for_test(std::chrono::milliseconds timeout) {
    const bool ended = wait_all(timeout);
    {
        auto& g = group();
        std::lock_guard lock(g.mutex);
        g.stopping = false;
    }
    g_config_windows_started.store(false);
    return ended;
}

}  // namespace zav
