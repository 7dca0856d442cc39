#pragma once
// The desktop shell: opening files and folders with their default programs, showing a file in
// the file manager, and the freedesktop trash. Back end: platform/gtk/shell_gio.cpp (GIO).
// Any thread; each call blocks only as long as GIO takes to hand the request over.
#include <filesystem>

#include "base/result.h"

namespace zav::platform {

// Opens a file or folder with the desktop's default handler (never through a shell string).
Status open_path(const std::filesystem::path& path);

// Shows the file selected in the file manager (org.freedesktop.FileManager1.ShowItems), falling
// back to opening its folder. Returns at once; the request and the fallback run on the main
// loop, and their outcome is not reported.
Status reveal_path(const std::filesystem::path& path);

// Moves a file to the freedesktop trash; fails with the system text when the trash refuses
// (the file is never deleted instead).
Status trash_path(const std::filesystem::path& path);

}  // namespace zav::platform
