/*
 * Opens an image file once and works out how many of its leading bytes are worth reading before
 * the bulk is read. open_image_file leaves the handle, the head and that count in an ImageFile;
 * read_image_file then fetches the rest through the same handle, so the path is not looked up
 * again. The second step moves the head out, so an ImageFile serves one read.
 */
#include "library/image_file.h"

#include <algorithm>

#include "library/image_reduce.h"

namespace zav {
namespace {

// Metadata a picture may carry besides its pixels (EXIF, colour profiles, XMP).
constexpr std::uint64_t kMetadataBytes = std::uint64_t(16) << 20;
// Raw 16-bit RGBA, the most any of the four formats can need a pixel, compressed or not.
constexpr std::uint64_t kBytesPerPixel = 8;

std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

}  // namespace

std::uint64_t image_bytes_needed(std::string_view head, std::string_view ext, std::uint64_t file_size) {
    const std::uint64_t have = std::min<std::uint64_t>(head.size(), file_size);
    const ImageFormat format = sniff_image_format(head);
    if (format == ImageFormat::Unknown) return have;
    auto size = read_picture_size(head, ext);
    if (!size) return have;
    // A 4000x3000 picture may need 96,000,000 bytes of pixels, 3000 for one byte a row (as PNG's
    // filter types take) and 16,777,216 of metadata. A 5 MB file of that size is still read whole,
    // since the smallest limit wins below.
    std::uint64_t need = std::uint64_t(size->w) * std::uint64_t(size->h) * kBytesPerPixel +
                         std::uint64_t(size->h) + kMetadataBytes;
    // The RIFF length at offset 4 leaves out the first 8 bytes of the file, hence the + 8.
    if (format == ImageFormat::Webp) need = std::min<std::uint64_t>(need, std::uint64_t(le32(head, 4)) + 8);
    return std::max(have, std::min({need, file_size, kMaxImageFileBytes}));
}

Result<ImageFile> open_image_file(const std::filesystem::path& path) {
    auto opened = open_regular_file(path, Links::Refuse);
    if (!opened) return fail(path.string() + ": " + opened.error());
    ImageFile file;
    file.handle = std::move(opened->handle);
    file.ext = path.extension().string();
    if (!file.ext.empty()) file.ext.erase(0, 1);
    const auto file_size = static_cast<std::uint64_t>(opened->st.st_size);
    std::size_t want = kImageHeadBytes;
    while (true) {
        file.head.clear();
        if (auto read = append_at(file.handle.get(), 0,
                                  static_cast<std::size_t>(std::min<std::uint64_t>(want, file_size)), file.head);
            !read)
            return fail(path.string() + ": " + read.error());
        // Only a JPEG keeps its size behind metadata of any length; the others state it first.
        if (sniff_image_format(file.head) != ImageFormat::Jpeg || read_picture_size(file.head, file.ext) ||
            file.head.size() >= file_size || want >= kMaxImageHeadBytes)
            break;
        // From 64 KiB this goes to 1 MiB and then 16 MiB, where the loop ends. Each round rereads
        // from offset 0 into an emptied head.
        want *= 16;
    }
    file.need = image_bytes_needed(file.head, file.ext, file_size);
    return file;
}

Result<std::string> read_image_file(ImageFile& file) {
    if (file.need <= file.head.size()) {
        file.head.resize(static_cast<std::size_t>(file.need));
        return std::move(file.head);
    }
    std::string bytes = std::move(file.head);
    const std::size_t have = bytes.size();
    if (auto read = append_at(file.handle.get(), have, static_cast<std::size_t>(file.need - have), bytes); !read)
        return fail(read.error());
    return bytes;
}

}  // namespace zav
