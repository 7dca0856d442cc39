/*
 * Holds the open editors' sessions in one map that every function reaches through table() and
 * touches only under its mutex. Lookups hand out copies, so a caller keeps a valid session even if
 * another thread erases or replaces the entry right after. Labels come from a separate atomic
 * counter, so naming a window takes no lock.
 */
#include "library/editor_sessions.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace zav {
namespace {

struct SessionTable {
    std::mutex mutex;
    // std::less<> lets find take a string_view directly, without building a std::string for each
    // lookup.
    std::map<std::string, EditorSession, std::less<>> sessions;
};

SessionTable& table() {
    static SessionTable t;
    return t;
}

std::atomic<std::uint32_t> g_editor_counter{1};

}  // namespace

// fetch_add returns the value before the increment, so the first label is "editor-1" and
// concurrent callers get different numbers.
std::string next_editor_label() { return "editor-" + std::to_string(g_editor_counter.fetch_add(1)); }

void store_editor_session(EditorSession session) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // The key is copied out first because the session, label included, is moved into the map by
    // the next call.
    std::string key = session.label;
    t.sessions.insert_or_assign(std::move(key), std::move(session));
}

std::optional<EditorSession> find_editor_session(std::string_view label) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.sessions.find(label);
    if (it == t.sessions.end()) return std::nullopt;
    return it->second;
}

std::optional<LibraryItem> editor_session_item(std::string_view label) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.sessions.find(label);
    if (it == t.sessions.end()) return std::nullopt;
    return it->second.item;
}

bool replace_editor_item(std::string_view label, const LibraryItem& item) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.sessions.find(label);
    if (it == t.sessions.end()) return false;
    // Only the item changes; the label and the image the editor was opened with stay as stored.
    it->second.item = item;
    return true;
}

void erase_editor_session(std::string_view label) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (auto it = t.sessions.find(label); it != t.sessions.end()) t.sessions.erase(it);
}

std::size_t editor_session_count() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    return t.sessions.size();
}

void reset_editor_sessions_for_test() {
    auto& t = table();
    {
        std::lock_guard lock(t.mutex);
        t.sessions.clear();
    }
    g_editor_counter = 1;
}

}  // namespace zav
