/*
 * Turns captured images into picture files and picture files back into images. A save first takes
 * a free name by creating an empty file in the folder chosen by output_dir, then encodes the
 * pixels, then replaces the empty file through a temporary one. Loading runs the other way: read,
 * decode, flatten over white, wrap as an image. Outside SharedPng no state is shared between
 * calls: settings and environment are read anew, and the file system settles who gets a name.
 */
#include "library/capture_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>

#include "base/atomic_file.h"
#include "base/error_text.h"
#include "base/log.h"
#include "base/regular_file.h"
#include "base/test_mode.h"
#include "library/image_codec.h"
#include "library/image_file.h"
#include "library/image_reduce.h"
#include "shell/settings.h"

namespace zav {
namespace {

constexpr int kJpegQuality = 92;
constexpr int kMaxNameNumber = kMaxCaptureNameNumber;

// Unquotes one value of user-dirs.dirs: "$HOME/Pictures" or "/abs/path", with \-escapes.
std::optional<std::filesystem::path> parse_user_dir(std::string_view value, const std::filesystem::path& home) {
    // A lone quote or an unquoted value is refused.
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    // The last quote closes the value, so an escaped quote inside it does not end it early.
    const auto close = value.rfind('"');
    if (close == 0) return std::nullopt;
    std::string raw;
    for (std::size_t i = 1; i < close; ++i) {
        // A backslash is dropped and the next character kept as it is: a\"b gives a"b. One
        // directly before the closing quote stays as a plain backslash.
        if (value[i] == '\\' && i + 1 < close) ++i;
        raw += value[i];
    }
    std::filesystem::path out;
    if (raw.starts_with("$HOME")) {
        std::string rest = raw.substr(5);
        // Only $HOME itself counts: $HOMEX/Pictures leaves "X/Pictures" and is refused. The
        // leading slashes must then go, because joining a path with an absolute one discards the
        // left side: home / "/Pictures" would be /Pictures.
        if (!rest.empty() && rest.front() != '/') return std::nullopt;
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        // "$HOME/" alone means the folder is switched off.
        if (rest.empty() || home.empty()) return std::nullopt;
        out = home / rest;
    } else if (raw.starts_with('/')) {
        out = raw;
    } else {
        return std::nullopt;
    }
    return out;
}

}  // namespace

constexpr std::size_t kMaxUserDirsBytes = 1 << 20;

std::optional<std::filesystem::path> xdg_pictures_dir() {
    const char* home_env = std::getenv("HOME");
    const std::filesystem::path home = home_env ? home_env : "";
    const char* config_env = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path config = config_env && *config_env ? std::filesystem::path(config_env) : home / ".config";
    // With HOME and XDG_CONFIG_HOME both unset the path is the relative ".config", which would
    // depend on the working directory, so it is refused.
    if (config.empty() || !config.is_absolute()) return std::nullopt;
    // A small text file of the user's; read without blocking, so a FIFO there cannot stall a task.
    auto text = read_regular_file(config / "user-dirs.dirs", kMaxUserDirsBytes, Links::Follow);
    if (!text) return std::nullopt;
    std::optional<std::filesystem::path> found;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l(line);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        constexpr std::string_view key = "XDG_PICTURES_DIR";
        if (!l.starts_with(key)) continue;
        l.remove_prefix(key.size());
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        // Rejects longer names that share the prefix: XDG_PICTURES_DIR2 leaves "2=..." here.
        if (l.empty() || l.front() != '=') continue;
        l.remove_prefix(1);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
        // A last assignment that does not parse also replaces an earlier good one, with none.
        found = parse_user_dir(l, home);  // the last assignment wins, as for a shell
    }
    return found;
}

std::filesystem::path output_dir() {
    const std::string dir = app_text("dir");
    if (!dir.empty()) return dir;
    // Asked before the XDG lookup, so a test run without a dir setting stays inside the data
    // directory.
    if (test_mode()) return data_dir_join("pictures");
    if (auto pictures = xdg_pictures_dir()) return *pictures / "ZAV Duza";
    return data_dir_join("ZAV Duza");
}

std::string capture_base_name(const std::tm& local_time, std::string_view suffix) {
    char stamp[64];
    // 09:07:03 on 1 May 2024 gives "ZAV Duza 2024-05-01 09-07-03". Two captures in the same second
    // get the same base; the numbering in reserve_capture_file tells them apart.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local_time);
    std::string base = "ZAV Duza ";
    base += stamp;
    base += suffix;
    return base;
}

std::string capture_file_name(std::string_view base, std::string_view ext, int number) {
    std::string name(base);
    // The first name carries no number: 1 gives "base.png", 2 gives "base (2).png".
    if (number > 1) name += " (" + std::to_string(number) + ")";
    name += '.';
    name += ext;
    return name;
}

Result<std::filesystem::path> reserve_capture_file(const std::filesystem::path& dir, std::string_view base,
                                                   std::string_view ext) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(path_error(dir, ec.value()));
    for (int i = 1; i <= kMaxNameNumber; ++i) {
        const std::filesystem::path path = dir / capture_file_name(base, ext, i);
        // Create-new: an existing file is never opened or truncated.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays behind as the claim on the name. From here the caller has to
            // fill it or remove it.
            return path;
        }
        // Only a taken name is worth another try. Other errors, such as a folder without write
        // permission, are answered at once with the path.
        if (errno != EEXIST) return fail(path_error(path, errno));
    }
    return fail("ten file");
}

Result<std::filesystem::path> output_file_path_at(const std::tm& local_time, std::string_view suffix,
                                                  std::string_view ext) {
    return reserve_capture_file(output_dir(), capture_base_name(local_time, suffix), ext);
}

Result<std::filesystem::path> output_file_path(std::string_view suffix, std::string_view ext) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, where localtime would share one static buffer
    // between concurrent captures.
    localtime_r(&now, &local);
    return output_file_path_at(local, suffix, ext);
}

Status write_capture_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path tmp = path;
    // Appended to the full name, so "a.png" and "a.jpg" have separate temporary files, and the
    // rename stays within one folder.
    tmp += ".tmp";
    // Once renamed the file is visible and whole: a failed folder sync loses nothing shown.
    auto written = write_file_atomically(path, tmp, bytes, Durability::FileAndFolder);
    // An error counts only if the file was not yet replaced.
    if (!written && !written.error().replaced) return fail(errno_text(written.error().err));
    return {};
}

// Trusts that the image holds w * h * 4 bytes; encode_image checks this before it calls.
std::vector<std::uint8_t> bgra_to_rgb(const CapturedImage& image) {
    // Widened before multiplying, so the product is not computed in int.
    const std::size_t count = static_cast<std::size_t>(image.w) * static_cast<std::size_t>(image.h);
    std::vector<std::uint8_t> rgb(count * 3);
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = rgb.data();
    for (std::size_t i = 0; i < count; ++i, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
    return rgb;
}

Result<std::string> encode_image(const CapturedImage& image, std::string_view ext) {
    if (!image_encode_size_ok(image.w, image.h)) return fail(image_too_large_text(image.w, image.h));
    // The encoders get a bare pointer and the dimensions, so the buffer must match exactly: 2x3
    // pixels need 24 bytes.
    if (image.pixels.size() != static_cast<std::size_t>(image.w) * static_cast<std::size_t>(image.h) * 4)
        return fail("du lieu anh sai");
    const bool jpeg = ext == "jpg" || ext == "jpeg";
    // PNG reads the screen's pixels in place; the others take an RGB copy.
    if (!jpeg && ext != "webp") return encode_png_bgra(image.pixels.data(), image.w, image.h, false);
    std::vector<std::uint8_t> rgb;
    // The copy takes three quarters of the picture's size, so running out of memory is answered as
    // an ordinary error.
    try {
        rgb = bgra_to_rgb(image);
    } catch (const std::bad_alloc&) {
        return fail("khong du bo nho");
    }
    if (jpeg) return encode_jpeg_rgb(rgb.data(), image.w, image.h, kJpegQuality);
    return encode_webp_rgb(rgb.data(), image.w, image.h);
}

Result<std::shared_ptr<const std::string>> SharedPng::get() {
    std::unique_lock lock(m_mutex);
    // Callers that arrive during an encode sleep here and then take the stored result.
    m_done.wait(lock, [this] { return !m_busy; });
    if (m_result) return *m_result;
    // Set under the lock, before it is released, so just one caller goes on to encode. The encode
    // itself runs unlocked, since it is slow.
    m_busy = true;
    lock.unlock();
    // This is the answer when there is no image.
    Result<std::shared_ptr<const std::string>> made = fail("vung rong");
    // An allocation failure must become a result: if it escaped, m_busy would stay set and later
    // callers would wait forever.
    try {
        if (m_image) {
            auto bytes = encode_image(*m_image, "png");
            if (bytes) made = std::make_shared<const std::string>(std::move(*bytes));
            else made = fail(bytes.error());
        }
    } catch (const std::bad_alloc&) {
        made = fail("khong du bo nho");
    }
    lock.lock();
    // Failures are kept too, so a failed encode is not tried again by this object.
    m_result = made;
    m_busy = false;
    // Several callers may be waiting, and the result serves them all.
    m_done.notify_all();
    return made;
}

void flatten_rgba_to_bgra(std::vector<std::uint8_t>& px) {
    // Stops before a trailing group of fewer than 4 bytes, which is left as it was.
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        // All three colours are computed before the first write, because red and blue trade places
        // in the same buffer.
        const std::uint8_t r = over_white(px[i], a), g = over_white(px[i + 1], a), b = over_white(px[i + 2], a);
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = 255;
    }
}

Result<ImagePtr> load_image_file(const std::filesystem::path& path) {
    auto file = open_image_file(path);
    if (!file) return fail(file.error());
    auto bytes = read_image_file(*file);
    // Read errors get the path put in front; open and decode errors pass through unchanged.
    if (!bytes) return fail(path.string() + ": " + bytes.error());
    auto decoded = decode_image(*bytes, file->ext);
    if (!decoded) return fail(decoded.error());
    // The encoded bytes are no longer needed once decoded, so their memory is given up before the
    // image is built.
    bytes->clear();
    bytes->shrink_to_fit();
    flatten_rgba_to_bgra(decoded->rgba);
    return make_image(0, 0, decoded->w, decoded->h, std::move(decoded->rgba));
}

// The match is exact, so "jpeg" or "JPG" gives "png". The views point at literals and stay valid.
std::string_view shot_extension(std::string_view format) {
    if (format == "jpg") return "jpg";
    if (format == "webp") return "webp";
    return "png";
}

}  // namespace zav
