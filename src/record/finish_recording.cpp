#include "record/finish_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "base/error_text.h"
#include "base/log.h"
#include "library/capture_files.h"
#include "platform/media.h"
#include "record/recording_files.h"

namespace zav {
namespace fs = std::filesystem;

namespace {

// Copies every byte of from into the start of fd (truncated first); errno on failure.
bool copy_bytes(const fs::path& from, int fd) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool ok = ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(got - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else done += n;
        }
    }
    const int e = errno;
    ::close(in);
    errno = e;
    return ok;
}

void sync_folder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The remux into out's file (the remux opens it by name, which keeps out's inode and lock);
// when it fails, the byte copy. The content is on the disk when this succeeds.
Status build_plain_mp4(const fs::path& part_path, const LockedFile& out) {
    Status remuxed = [&]() -> Status {
        auto outcome = platform::remux_to_mp4(part_path, out.path());
        if (!outcome) return fail(outcome.error());
        // Packets after a read error in the middle of the file would be lost by a remux; the
        // byte copy keeps them, and players cope with the fragmented form.
        if (!outcome->complete) return fail(outcome->stop_error);
        return {};
    }();
    if (remuxed && ::fsync(out.fd()) != 0) remuxed = fail(errno_text(errno));
    if (remuxed) return {};
    log_error("chep sang MP4 thuong loi, giu ban phan manh: " + remuxed.error());
    if (!copy_bytes(part_path, out.fd()) || ::fsync(out.fd()) != 0) return fail(os_error_text(errno));
    return {};
}

// A locked, empty file at path for a finishing step, replacing a stale one a crash left there.
Result<LockedFile> fresh_locked(const fs::path& path) {
    ::unlink(path.c_str());
    return create_locked_file(path);
}

// The name through which an open file is reached again, even once its own name is gone (the
// "rec" folder deleted during a recording) or when it never had one. Empty without /proc.
fs::path open_file_path(int fd) {
    fs::path p = fmt::format("/proc/self/fd/{}", fd);
    std::error_code ec;
    return fs::exists(p, ec) ? p : fs::path();
}

// Finds the first free name of the capture folder for base and gives it to the finished file
// with link_as, which fails with EEXIST when the name is taken; never replaces a file.
Result<fs::path> place_in(const fs::path& dir, const std::string& base, const std::function<bool(const fs::path&)>& link_as) {
    for (int i = 1; i <= kMaxCaptureNameNumber; ++i) {
        const fs::path path = dir / capture_file_name(base, "mp4", i);
        if (link_as(path)) {
            sync_folder(dir);
            return path;
        }
        if (errno != EEXIST) return fail(path.string() + ": " + errno_text(errno));
    }
    return fail("ten file");
}

}  // namespace

Status finalize_recording(const fs::path& part_path, const fs::path& final_path) {
    platform::init_media();
    fs::path tmp_path = final_path;
    tmp_path += ".tmp";
    std::error_code ec;
    auto tmp = fresh_locked(tmp_path);
    Status built = tmp ? build_plain_mp4(part_path, *tmp) : Status(fail(tmp.error()));
    if (built) {
        fs::rename(tmp_path, final_path, ec);
        if (ec) built = fail(os_error_text(ec.value()));
    }
    if (!built) {
        fs::remove(tmp_path, ec);
        fs::remove(final_path, ec);  // a reserved, still empty name
        return built;
    }
    fs::remove(part_path, ec);
    return {};
}

Result<fs::path> finish_into_capture_folder(const fs::path& part_path, std::string_view suffix, int part_fd) {
    platform::init_media();
    // The open file holds the recording even when its name is gone.
    fs::path source = part_fd >= 0 ? open_file_path(part_fd) : fs::path();
    if (source.empty()) source = part_path;
    const fs::path dir = output_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(dir.string() + ": " + errno_text(ec.value()));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string base = capture_base_name(local, suffix);

    // The plain MP4 is built in the capture folder itself, so the data disk needs no room for
    // a second copy: unnamed until it is whole, then linked under its name.
    Result<fs::path> out = fail("");
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    const fs::path unnamed = fd >= 0 ? open_file_path(fd) : fs::path();
    if (!unnamed.empty()) {
        const LockedFile held(unnamed, fd);
        if (auto built = build_plain_mp4(source, held); !built) out = fail(built.error());
        else out = place_in(dir, base, [fd](const fs::path& p) { return link_unnamed_file(fd, p); });
    } else {
        if (fd >= 0) ::close(fd);
        // A file system without unnamed files: a hidden name while the file is built.
        const fs::path hidden = dir / ("." + base + ".mp4.tmp");
        auto held = fresh_locked(hidden);
        if (!held) return fail(held.error());
        if (auto built = build_plain_mp4(source, *held); !built) out = fail(built.error());
        else out = place_in(dir, base, [&](const fs::path& p) { return ::link(hidden.c_str(), p.c_str()) == 0; });
        ::unlink(hidden.c_str());
    }
    if (out) ::unlink(part_path.c_str());
    return out;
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
