#pragma once
// The editor sessions: one EditorSession per open editor window (the image it edits and, when
// the image belongs to the library, its item), kept in a table keyed by the window label, and
// the counter that names new editor windows "editor-1", "editor-2", ... The set of editors with
// unsaved changes lives beside the exit guard (shell/window_events.h).
//
// Threads: any thread. The table has its own mutex, held only to store, copy or remove one
// entry; no window or file work happens under it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/captured_image.h"
#include "library/items.h"

namespace zav {

struct EditorSession {
    std::string label;               // "editor-<n>", the key of the table
    ImagePtr image;                  // shared with whoever opened the editor; never changed here
    std::optional<LibraryItem> item; // none for a shot that was never saved
};

// Takes the next counter value (the first is 1) and answers "editor-" followed by it. Every
// call spends a value, so labels never repeat within one run.
std::string next_editor_label();

// Stores the session under its label, replacing any entry of the same label.
void store_editor_session(EditorSession session);

// A copy of the session of that label (the image by a new reference); none when there is none.
std::optional<EditorSession> find_editor_session(std::string_view label);

// A copy of the item of that label's session; none without a session or without an item.
std::optional<LibraryItem> editor_session_item(std::string_view label);

// Makes item the session's item when the session still exists; answers whether it did.
bool replace_editor_item(std::string_view label, const LibraryItem& item);

// Drops the session of a destroyed (or never created) editor window; nothing when there is none.
void erase_editor_session(std::string_view label);

std::size_t editor_session_count();

// Empties the table and starts the counter again at 1 (tests only).
void reset_editor_sessions_for_test();

}  // namespace zav
