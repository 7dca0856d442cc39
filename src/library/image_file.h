#pragma once
// Reading an image file of the library into memory for its decoder. The file is opened as a
// regular file only, without following a link and without blocking (base/regular_file.h); its
// format is told by its leading bytes; and only what a decoder of that picture can use is read:
// a file whose leading bytes name no format costs one small read, and bytes past what the
// declared picture size can need (appended junk, a lying header) are never read.
//
// Threads: any thread but the main loop.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/regular_file.h"
#include "base/result.h"
#include "library/image_codec.h"

namespace zav {

struct ImageFile {
    FileHandle handle;
    std::string ext;             // the file's extension without the dot, for decode_image
    std::string head;            // the leading bytes read so far
    std::uint64_t need = 0;      // the bytes from the start that a decoder can use
};

// The leading bytes read to tell the format and the declared size; a JPEG header that lies
// further back (large metadata) is looked for in steps up to kMaxImageHeadBytes.
inline constexpr std::size_t kImageHeadBytes = std::size_t(64) << 10;
inline constexpr std::size_t kMaxImageHeadBytes = std::size_t(16) << 20;
// Never more than this is read of one file.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t(1) << 30;

// Opens path and decides what to read. Errors: path + ": " + the system's text, or
// kNotRegularText for anything but a regular file.
Result<ImageFile> open_image_file(const std::filesystem::path& path);

// Reads the first file.need bytes. Errors: the system's text.
Result<std::string> read_image_file(ImageFile& file);

// The bytes a decoder can use of a file of file_size bytes whose leading bytes are head:
// head alone when it names no format or no readable size; else at most 8 bytes a pixel of the
// declared size plus room for metadata, and for WebP no more than its RIFF length. Exposed for
// tests.
std::uint64_t image_bytes_needed(std::string_view head, std::string_view ext, std::uint64_t file_size);

}  // namespace zav
