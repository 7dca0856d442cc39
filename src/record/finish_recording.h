#pragma once
// Finishing a recording: the fragmented ".part.mp4" becomes a plain MP4 in the capture folder
// (a byte copy when the remux fails), and the result enters the library.
//
// Threads: the recording thread and the start-up recovery thread; they never work on the same
// file. Blocking file and media work: never on the event loop.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "library/items.h"

namespace zav {

// Finishes the temporary recording part_path (remux, else byte copy, as finalize_recording)
// straight into the capture folder: the file is built there unnamed (or, where the file system
// has no unnamed files, under a hidden name) and given the first free name for the current
// local time and suffix only once it is whole, never replacing a file. So the data disk needs
// no room for a second copy, and a crash at any moment leaves the capture folder with the
// finished file or without it (the part then stays for the next start). part_fd, when given,
// is an open descriptor of part_path, read instead of the name (which may be gone). On success
// part_path is removed and the final path answered; on failure part_path stays.
Result<std::filesystem::path> finish_into_capture_folder(const std::filesystem::path& part_path,
                                                         std::string_view suffix, int part_fd = -1);

// Remuxes part_path into final_path. The output is built under "<final_path>.tmp" (locked
// while it is written) and renamed over final_path only when complete, so final_path never
// holds a half-written MP4. When the remux fails (no video packet, a read error in the middle of
// the file, a write error) it logs "chep sang MP4 thuong loi, giu ban phan manh: <error>" and
// copies the fragmented file byte for byte instead, the same way. On success part_path is
// removed (a failure to remove it is ignored); on failure it is kept, final_path is removed and
// the copy's "<message> (os error <n>)" is answered.
Status finalize_recording(const std::filesystem::path& part_path, const std::filesystem::path& final_path);

// Stores the video at path in the library: its size and duration as read from the file (the
// larger of that and ms), or 0 × 0 and ms when it cannot be read.
Result<LibraryItem> store_video_item(const std::filesystem::path& path, std::int64_t ms);

// True when the file cannot be opened as a video or yields no decoded picture.
bool video_has_no_frame(const std::filesystem::path& path);

}  // namespace zav
