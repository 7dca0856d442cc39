#pragma once
// Moving a capture file to the trash instead of deleting it, so the user can restore it.
// Normal mode: the freedesktop trash (platform/desktop_shell.h). Test mode: the data
// directory's "test-trash" folder.
//
// Threads: any thread but the main loop; the call blocks until the move is done or has failed.
#include <filesystem>

#include "base/result.h"

namespace zav {

// Moves the file at path. Normal mode runs the move on a fresh thread and waits for it; when
// the trash refuses, or the file is still there afterwards, it logs "dua vao Thung rac loi
// <path>: <text>" and answers the text. The file is never deleted instead. Callers remove the
// library row themselves.
Status move_to_recycle_bin(const std::filesystem::path& path);

// The test-mode move: into <data dir>/test-trash under the file's own name, replacing a file
// of that name there. Answers the system text of a failed rename; logs nothing.
Status move_to_test_trash(const std::filesystem::path& path);

// The text answered when the trash reported success but the file is still in place.
std::string recycle_still_there_text();

}  // namespace zav
