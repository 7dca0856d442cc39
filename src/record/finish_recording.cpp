#include "record/finish_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/media.h"
#include "record/error_text.h"
#include "shell/log.h"

namespace zav {
namespace fs = std::filesystem;

namespace {

fs::path temp_beside(const fs::path& final_path) {
    fs::path t = final_path;
    t += ".tmp";
    return t;
}

// Flushes a finished file to the disk before it is renamed into place; false on failure.
bool sync_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The remux into tmp; an error text when it produced nothing usable.
Status remux_into(const fs::path& part_path, const fs::path& tmp) {
    auto outcome = platform::remux_to_mp4(part_path, tmp);
    if (!outcome) return fail(outcome.error());
    // Packets after a read error in the middle of the file would be lost by a remux; the byte
    // copy keeps them, and players cope with the fragmented form.
    if (!outcome->complete) return fail(outcome->stop_error);
    return {};
}

Status copy_into(const fs::path& part_path, const fs::path& tmp) {
    std::error_code ec;
    fs::copy_file(part_path, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(os_error_text(ec.value()));
    if (!sync_file(tmp)) return fail(os_error_text(errno));
    return {};
}

}  // namespace

Status finalize_recording(const fs::path& part_path, const fs::path& final_path) {
    platform::init_media();
    const fs::path tmp = temp_beside(final_path);
    std::error_code ec;

    Status remuxed = remux_into(part_path, tmp);
    if (remuxed && !sync_file(tmp)) remuxed = fail(errno_text(errno));
    if (remuxed) {
        fs::rename(tmp, final_path, ec);
        if (!ec) {
            fs::remove(part_path, ec);
            return {};
        }
        remuxed = fail(errno_text(ec.value()));
    }
    fs::remove(tmp, ec);
    log_error("chep sang MP4 thuong loi, giu ban phan manh: " + remuxed.error());

    Status copied = copy_into(part_path, tmp);
    if (copied) {
        fs::rename(tmp, final_path, ec);
        if (ec) copied = fail(os_error_text(ec.value()));
    }
    if (!copied) {
        fs::remove(tmp, ec);
        fs::remove(final_path, ec);  // the reserved, still empty name
        return copied;
    }
    fs::remove(part_path, ec);
    return {};
}

Result<LibraryItem> store_video_item(const fs::path& path, std::int64_t ms) {
    int w = 0, h = 0;
    std::int64_t duration = ms;
    if (auto reader = platform::open_video_reader(path)) {
        w = static_cast<int>((*reader)->width());
        h = static_cast<int>((*reader)->height());
        duration = std::max<std::int64_t>(ms, static_cast<std::int64_t>((*reader)->duration_ms()));
    }
    return db_upsert_item(path, "video", w, h, duration);
}

bool video_has_no_frame(const fs::path& path) {
    auto reader = platform::open_video_reader(path);
    if (!reader) return true;
    auto frame = (*reader)->read_video_frame();
    return !frame || !frame->has_value();
}

}  // namespace zav
