#pragma once
// Capture files: the capture folder, names by local date and time, encoding a screen image as
// PNG, JPEG or WebP, reading an image file back into pixels, and save_shot, which turns a
// captured image into a saved library item.
//
// Threads: any thread, also concurrently (capture thread, command tasks, thumbnail workers);
// never the event loop, since encoding and writing block. Nothing is kept between calls, and
// unique names come from an atomic create-new of the file, not from a lock.
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/captured_image.h"
#include "base/result.h"
#include "library/items.h"

namespace zav {

// The capture folder, computed at every use: the `dir` setting as given; else, in test mode,
// the data directory's "pictures"; else the XDG Pictures folder's "ZAV Duza"; else the data
// directory's "ZAV Duza". Never fails; does not create the folder.
std::filesystem::path output_dir();

// The XDG Pictures folder read from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), read
// anew on each call; none when the file does not name one. Exposed for tests.
std::optional<std::filesystem::path> xdg_pictures_dir();

// "ZAV Duza " + local time as "%Y-%m-%d %H-%M-%S" + suffix.
std::string capture_base_name(const std::tm& local_time, std::string_view suffix);

// Creates dir with its parents, then reserves the first free name among base.ext,
// "base (2).ext" ... "base (999).ext" by creating the file empty with create-new semantics.
// Errors: dir + ": " + system text; path + ": " + system text; "ten file" when all are taken.
Result<std::filesystem::path> reserve_capture_file(const std::filesystem::path& dir, std::string_view base,
                                                   std::string_view ext);

// The number-th name of the capture folder's numbering: "base.ext", then "base (2).ext"...
// up to kMaxCaptureNameNumber.
std::string capture_file_name(std::string_view base, std::string_view ext, int number);
inline constexpr int kMaxCaptureNameNumber = 999;

// reserve_capture_file in output_dir() with the base name of the current local time.
Result<std::filesystem::path> output_file_path(std::string_view suffix, std::string_view ext);
// The same at a given local time (tests pin the clock with it).
Result<std::filesystem::path> output_file_path_at(const std::tm& local_time, std::string_view suffix,
                                                  std::string_view ext);

// Replaces the content of an existing (reserved) file with bytes without ever exposing a
// partial file under its name: the bytes go to "<path>.tmp" beside it, are flushed, and the
// temporary file is renamed over path, and the folder synced so that the new name lasts. On
// failure the temporary file is removed and the system text answered; path itself is left as
// it was.
Status write_capture_file(const std::filesystem::path& path, std::string_view bytes);

// 3-byte red, green, blue pixels of the image, rows top-down; alpha dropped.
std::vector<std::uint8_t> bgra_to_rgb(const CapturedImage& image);

// "jpg"/"jpeg": JPEG quality 92; "webp": lossless WebP; anything else: 8-bit RGB PNG.
// The comparison is exact. No file carries an alpha channel.
Result<std::string> encode_image(const CapturedImage& image, std::string_view ext);

// Decodes a PNG, JPEG, WebP or BMP file (chosen by content, else by extension), lays every
// pixel over white and answers an opaque image at (0, 0). Errors: the file system's or the
// decoder's text; oversized pictures fail before anything big is allocated.
Result<ImagePtr> load_image_file(const std::filesystem::path& path);

// Lays RGBA pixels over white and reorders them to blue, green, red, alpha 255, in place.
void flatten_rgba_to_bgra(std::vector<std::uint8_t>& pixels);

// The extension save_shot uses for a `format` setting: "jpg", "webp", else "png".
std::string_view shot_extension(std::string_view format);

// The PNG file (8-bit RGB) of one opaque shot, encoded at most once by whichever asks first,
// the save or a clipboard client, and shared by both. Any thread; a second caller waits for an
// encode in progress.
class SharedPng {
public:
    explicit SharedPng(ImagePtr image) : m_image(std::move(image)) {}
    Result<std::shared_ptr<const std::string>> get();
    const ImagePtr& image() const { return m_image; }

private:
    ImagePtr m_image;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_busy = false;
    std::optional<Result<std::shared_ptr<const std::string>>> m_result;
};

// Saves a shot in the format of the settings under a new name in the capture folder, records
// its row and makes its thumbnail. The encoded bytes never appear half-written under the final
// name; on an encoding or write failure no file is left. A database failure is answered, and
// the written file stays for a later listing to adopt.
Result<LibraryItem> save_shot(const CapturedImage& image);
// The same; a PNG save takes its bytes from png (the picture must be png->image()), so that the
// clipboard's PNG of the same shot is not encoded again.
Result<LibraryItem> save_shot(const CapturedImage& image, SharedPng* png);

}  // namespace zav
