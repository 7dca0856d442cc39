// The process-wide settings store: load at start-up, copies for readers, patches, durable saves
// and the side effects of a change (language, tray menu, autostart, the event to pages).
#include <sys/stat.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/error_text.h"
#include "base/log.h"
#include "base/regular_file.h"
#include "shell/i18n.h"
#include "shell/settings.h"
#include "shell/tray.h"

namespace zav {
namespace {

struct Store {
    std::mutex mutex;  // guards record; held only to copy or replace it
    Settings record = default_settings();
};

Store& store() {
    static Store s;
    return s;
}

// Serialises whole applies, from reading the old record through the save.
std::mutex& apply_mutex() {
    static std::mutex m;
    return m;
}

void replace_record(Settings s) {
    std::lock_guard lock(store().mutex);
    store().record = std::move(s);
}


// Far above anything the program writes (the `app` bag is capped at kMaxAppBytes in its compact
// form, and the file is indented), and small enough to read at once.
constexpr std::size_t kMaxSettingsBytes = std::size_t(8) << 20;

// False once a damaged settings.json could not be kept aside: this run then never writes over
// it, so the user's file survives until someone looks at it.
std::atomic<bool> g_may_replace_file{true};

// A settings file that exists but cannot be used is renamed aside before anything may replace
// it, so the user's choices can still be recovered by hand. A rename neither reads the file
// nor costs its size again, whatever it is.
void keep_bad_file(const std::filesystem::path& path, const std::string& why) {
    auto bad = path;
    bad += ".bad";
    if (::rename(path.c_str(), bad.c_str()) == 0) {
        log_error(fmt::format("settings.json hong ({}), da giu lai settings.json.bad", why));
        return;
    }
    const int err = errno;
    g_may_replace_file = false;
    log_error(fmt::format("settings.json hong ({}), khong giu lai duoc: {}; chay voi cai dat mac dinh va khong ghi de "
                          "settings.json",
                          why, errno_text(err)));
}

Settings read_settings_file(const std::filesystem::path& path) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 && errno == ENOENT) return default_settings();
    // Opened without blocking and read only when it is a regular file of a sane size: a FIFO,
    // a directory or a huge file is damage, not settings.
    auto text = read_regular_file(path, kMaxSettingsBytes, Links::Follow);
    if (!text) {
        keep_bad_file(path, text.error() == kNotRegularText || text.error() == kTooLargeText
                                ? text.error()
                                : "khong doc duoc: " + text.error());
        return default_settings();
    }
    auto parsed = settings_from_text(*text);
    if (!parsed) {
        keep_bad_file(path, parsed.error());
        return default_settings();
    }
    return std::move(*parsed);
}

// Saves run on one thread of their own, so a caller on the main loop never waits for the disk.
// Only the newest record waiting matters: each save writes the whole record, and records are
// handed over in apply order, so coalescing keeps the last state the callers stored.
class SaveQueue {
public:
    void submit(Settings s) {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(s);
        if (!m_started) {
            m_started = true;
            std::thread([this] { loop(); }).detach();
        }
        m_changed.notify_all();
    }

    bool flush(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return !m_pending && !m_busy; });
    }

private:
    void loop() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return m_pending.has_value(); });
            Settings s = std::move(*m_pending);
            m_pending.reset();
            m_busy = true;
            lock.unlock();
            (void)save_settings(s);  // logged there; the record stays in force in memory
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Settings> m_pending;
    bool m_busy = false;
    bool m_started = false;
};

// Never destroyed: its thread may still be writing while the process ends.
SaveQueue& save_queue() {
    static auto* q = new SaveQueue;
    return *q;
}

}  // namespace

void load_settings() {
    g_may_replace_file = true;
    replace_record(normalize_settings(read_settings_file(data_dir_join("settings.json"))));
    set_language(get_settings().lang);
}

Settings get_settings() {
    std::lock_guard lock(store().mutex);
    return store().record;
}

Status save_settings(const Settings& s) {
    std::string text;
    try {
        text = settings_to_pretty_json(s);
    } catch (const std::exception& e) {
        log_error(std::string("luu cai dat loi: ") + e.what());
        return fail(e.what());
    }
    // The user's damaged file stays where it is; the record lives on in memory.
    if (!g_may_replace_file) return fail("settings.json hong, khong ghi de");
    // The saved choices and the rename must both outlast a crash.
    auto written =
        write_file_atomically(data_dir_join("settings.json"), data_dir_join("settings.json.tmp"), text, Durability::FileAndFolder);
    if (written) return {};
    const std::string error = errno_text(written.error().err);
    log_error("luu cai dat loi: " + error);
    return fail(error);
}

Settings apply_settings(platform::Framework& fw, const Json& patch) {
    std::lock_guard apply(apply_mutex());
    const Settings old = get_settings();
    Json work = settings_to_value(old);
    if (patch.is_object()) {
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            if (it.key() == "app") {
                if (!it->is_object()) continue;
                for (auto a = it->begin(); a != it->end(); ++a) work["app"][a.key()] = *a;
            } else if (work.contains(it.key())) {
                work[it.key()] = *it;
            }
        }
    }
    auto read = settings_from_json(work);
    // Outside input may not grow the free-form bag without bound, nor point captures at a
    // folder relative to wherever the program happened to start: both drop the whole patch.
    if (read && (read->app.dump(-1, ' ', false, Json::error_handler_t::replace).size() > kMaxAppBytes ||
                 !app_dir_acceptable(read->app)))
        read = fail("app");
    const Settings next = normalize_settings(read ? std::move(*read) : old);
    replace_record(next);
    save_queue().submit(next);
    const bool lang_changed = next.lang != old.lang;
    if (lang_changed) set_language(next.lang);
    if (next.autostart != old.autostart) apply_autostart(fw);
    // Posted, never awaited: the apply lock must not wait for the main loop.
    fw.post([&fw, lang_changed, payload = settings_to_value(next)] {
        if (lang_changed) refresh_tray_menu(fw);
        fw.emit("settings-changed", payload);
    });
    return next;
}

bool flush_settings_saves(std::chrono::milliseconds timeout) { return save_queue().flush(timeout); }

void apply_autostart(platform::Framework& fw) {
    const bool wanted = get_settings().autostart;
    auto& service = fw.autostart();
    Status st;
    if (auto enabled = service.is_enabled()) {
        // An entry left by a copy of the program at another place would start that one.
        if (wanted && (!*enabled || !service.names_this_program())) st = service.enable();
        if (!wanted && *enabled) st = service.disable();
    } else if (wanted) {
        st = service.enable();
    }
    if (!st) log_error("autostart loi: " + st.error());
}

std::optional<Json> app_setting(std::string_view key) {
    std::lock_guard lock(store().mutex);
    const Json& app = store().record.app;
    if (!app.is_object()) return std::nullopt;
    auto it = app.find(std::string(key));
    if (it == app.end()) return std::nullopt;
    return *it;
}

bool app_flag(std::string_view key) {
    auto v = app_setting(key);
    return v && v->is_boolean() && v->get<bool>();
}

std::string app_text(std::string_view key) {
    auto v = app_setting(key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

void reset_settings_for_test() {
    // A save still on its way would land in the next test's files.
    (void)save_queue().flush(std::chrono::seconds(5));
    replace_record(default_settings());
    g_may_replace_file = true;
}

}  // namespace zav
