#include "capture/bar_state.h"

#include <algorithm>
#include <mutex>

#include "shell/first_show.h"
#include "shell/window_events.h"

namespace zav {
namespace {

std::mutex g_bar_mutex;
Json g_bar_state;  // null: empty

// The program writes every JSON object with its members in ascending order of their keys.
Json sorted_copy(const Json& state) {
    if (!state.is_object()) return state;
    std::vector<std::string> keys;
    for (auto it = state.begin(); it != state.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const auto& k : keys) out[k] = state[k];
    return out;
}

}  // namespace

void set_bar_state(platform::Framework& fw, const Json& state) {
    Json copy = sorted_copy(state);
    {
        std::lock_guard lock(g_bar_mutex);
        g_bar_state = copy;
    }
    // While quitting the state is kept for bar_state but not sent: the pages keep the last one.
    if (quitting()) return;
    // A bar whose first creation failed is built now; its page fetches this state when it loads.
    if (!copy.is_null()) ensure_config_window(fw, "bar");
    fw.emit("bar", copy);
}

void hide_bar(platform::Framework& fw) {
    {
        std::lock_guard lock(g_bar_mutex);
        g_bar_state = nullptr;
    }
    fw.emit("bar", nullptr);
    if (auto win = fw.window("bar")) win->hide();
}

Json bar_state_clone() {
    std::lock_guard lock(g_bar_mutex);
    return g_bar_state;
}

bool bar_state_present() {
    std::lock_guard lock(g_bar_mutex);
    return !g_bar_state.is_null();
}

void mark_bar_state(platform::Framework& fw, std::string_view name) {
    Json copy = bar_state_clone();
    if (!copy.is_object()) return;
    copy[std::string(name)] = true;
    set_bar_state(fw, copy);
}

void reset_bar_state_for_test() {
    std::lock_guard lock(g_bar_mutex);
    g_bar_state = nullptr;
}

}  // namespace zav
