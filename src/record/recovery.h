#pragma once
// Rescue, at start-up, of recordings an earlier run left unfinished in the data directory's
// "rec" folder, and the count of rescued videos that shot_info reports once.
//
// Threads: recover_recordings runs on the start-up (hotkey-and-recovery) thread, after the
// hotkeys are registered; the count functions may be called from any thread.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zav::platform {
class Framework;
}

namespace zav {

// Scans data_dir()/rec once: deletes left-over probe files, renames unfinished recordings
// without a picture to ".part.bad" (never replacing a file), and finishes the others into the
// capture folder under the usual name plus " " + the text of "sh.recovered_tag", storing each in
// the library and announcing it with "lib-add". Files that another writer holds locked are left
// alone. Logs every outcome; never fails.
void recover_recordings();

// The same on a given folder with a given name suffix and framework (null: no event); for tests.
void recover_recordings_in(const std::filesystem::path& rec, std::string_view suffix, platform::Framework* fw);

// The name a frameless recording is renamed to: the last extension replaced by "bad", with a
// counter ("x.part.2.bad", ...) when that name is taken. Empty when no free name was found.
std::filesystem::path free_bad_name(const std::filesystem::path& part_path);

// Rescued videos so far in this run.
std::uint64_t recovered_count();
// Answers the count and sets it back to 0.
std::uint64_t take_recovered_count();

}  // namespace zav
