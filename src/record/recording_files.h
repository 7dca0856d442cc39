#pragma once
// Folder and file names of recordings being written: "rec" under the data directory holds the
// fragmented "<%Y%m%d-%H%M%S>.part.mp4" of a running recording and its encoder probe file
// "<...>.part.probe.mp4". Any thread.
#include <ctime>
#include <filesystem>
#include <string>

#include "util/result.h"

namespace zav {

// "rec" under the data directory, created with its parents on every call (a failure to create
// it is ignored here and shows when a file is opened in it).
std::filesystem::path rec_dir();

// "20260301-090507.part.mp4" for that local time; counter > 1 gives "20260301-090507-2.part.mp4".
std::string temp_recording_name(const std::tm& local_time, int counter = 1);

// Reserves a new temporary recording in rec_dir() for the local time now by creating it empty
// and exclusively; a name taken in the same second gets a counter. Fails with a system text.
Result<std::filesystem::path> reserve_temp_recording_path();

// The probe file of a temporary path: its last extension "mp4" becomes "probe.mp4".
std::filesystem::path probe_path_for(const std::filesystem::path& temp_path);

// True for a name that ends in ".part.mp4" (an unfinished recording).
bool is_unfinished_recording_name(std::string_view name);
// True for a name longer than 9 characters that ends in ".probe.mp4" (a left-over probe file).
bool is_probe_file_name(std::string_view name);

}  // namespace zav
