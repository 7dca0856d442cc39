#pragma once
// The three desktop-shell operations on a file that the library's acts share with the bar's: open
// a file with its default program, show it selected in the file manager, and put the file
// itself on the clipboard. In test mode each only writes its test-log entry ("open <path>",
// "reveal <path>", "clip-file <path>") and succeeds.
//
// Threads: any thread but the main loop (the clipboard copy waits for it).
#include <filesystem>

#include "base/result.h"

namespace zav {

// Opens the file with the desktop's default program. Reports nothing.
void open_with_shell(const std::filesystem::path& path);

// Shows the file selected in the file manager. Reports nothing.
void reveal_in_folder(const std::filesystem::path& path);

// Puts the file on the clipboard as a one-entry file list, with the image copy's retry policy
// (kClipAttempts attempts kClipRetryWait apart). Answers the last attempt's error text.
Status copy_file_to_clipboard(const std::filesystem::path& path);

}  // namespace zav
