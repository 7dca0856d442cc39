/*
 * Offers a captured image to the clipboard in two forms, PNG and BMP, and builds the bitmap bytes
 * by hand. The copy calls check the image, wrap it in two makers that hold shared pointers, and
 * pass these to the platform clipboard, retrying on failure. The encoding runs later, when a maker
 * is called, so the makers own what they need and report failure as a null pointer. The byte
 * builders share one header writer and depend only on their arguments.
 */
#include "library/clipboard.h"

#include <cstring>
#include <new>
#include <thread>

#include "base/test_mode.h"
#include "library/image_codec.h"

namespace zav {
namespace {

// Writes the low 16 bits, low byte first: 0x1234 becomes 34 12. The string must already reach past
// at + 1, as nothing is grown here.
void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so the whole value is little-endian: 0x00FF0000 becomes 00 00 FF 00.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

constexpr std::size_t kV5HeaderSize = 124;
constexpr std::size_t kFileHeaderSize = 14;

}  // namespace

// The swap is its own inverse, so the same call also turns red-first pixels into blue-first ones.
std::vector<std::uint8_t> bgra_to_rgba(std::span<const std::uint8_t> bytes) {
    // One pass: every whole pixel is written swapped; a partial pixel at the end as it came.
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size());
    // Rounds down to whole pixels: 10 bytes give 8, and the last 2 are copied as they are.
    const std::size_t whole = bytes.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        const std::uint8_t* p = bytes.data() + i;
        out.insert(out.end(), {p[2], p[1], p[0], 0xFF});
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
    return out;
}

namespace {

// Writes exactly 124 bytes at the given place, so the caller must have made room. The header is
// built in a zeroed string, which is why fields not set here come out as 0.
void put_v5_header(char* at, int w, int h) {
    const std::size_t pixels = static_cast<std::size_t>(w) * 4 * static_cast<std::size_t>(h);
    std::string dib(kV5HeaderSize, '\0');
    put32(dib, 0, kV5HeaderSize);
    put32(dib, 4, static_cast<std::uint32_t>(w));
    put32(dib, 8, static_cast<std::uint32_t>(h));  // positive: rows are stored bottom-up
    put16(dib, 12, 1);                             // planes
    put16(dib, 14, 32);                            // bits per pixel
    // Makes the four masks below define the pixel layout. Read as little-endian words, they put
    // blue in byte 0, green in 1, red in 2 and alpha in 3, the order in which both builders write
    // their rows.
    put32(dib, 16, 3);                             // BI_BITFIELDS
    put32(dib, 20, static_cast<std::uint32_t>(pixels));
    // Resolution, colours used and important stay 0.
    put32(dib, 40, 0x00FF0000);  // red mask
    put32(dib, 44, 0x0000FF00);  // green mask
    put32(dib, 48, 0x000000FF);  // blue mask
    put32(dib, 52, 0xFF000000);  // alpha mask
    put32(dib, 56, 0x73524742);  // LCS_sRGB
    // End points and gamma stay 0.
    put32(dib, 108, 4);  // LCS_GM_IMAGES
    // Profile data, profile size and reserved stay 0.
    std::memcpy(at, dib.data(), kV5HeaderSize);
}

}  // namespace

std::string build_dibv5(std::span<const std::uint8_t> rgba, int w, int h) {
    // At 4 bytes per pixel a row is already a multiple of 4, so the row padding that bitmaps
    // require never arises.
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    const std::size_t pixels = row * static_cast<std::size_t>(h);
    std::string dib(kV5HeaderSize + pixels, '\0');
    put_v5_header(dib.data(), w, h);
    char* out = dib.data() + kV5HeaderSize;
    for (int y = 0; y < h; ++y) {
        // Output row 0 is the bottom of the picture: with h = 3, rows 2, 1, 0 are read in turn.
        const std::uint8_t* src = rgba.data() + static_cast<std::size_t>(h - 1 - y) * row;
        swap_red_blue_opaque(src, out + static_cast<std::size_t>(y) * row, row);
    }
    return dib;
}

std::string build_bmp_of(const CapturedImage& image) {
    const std::size_t row = image.stride();
    const std::size_t pixels = row * static_cast<std::size_t>(image.h);
    std::string file(kFileHeaderSize + kV5HeaderSize + pixels, '\0');
    file[0] = 'B';
    file[1] = 'M';
    // The whole file's size: a 2x1 picture gives 14 + 124 + 8 = 146.
    put32(file, 2, static_cast<std::uint32_t>(file.size()));
    // Where the pixels start, counted from the start of the file: 14 + 124 = 138.
    put32(file, 10, static_cast<std::uint32_t>(kFileHeaderSize + kV5HeaderSize));
    put_v5_header(file.data() + kFileHeaderSize, image.w, image.h);
    // The picture is already in the bitmap's byte order: rows are reversed, alpha forced.
    char* out = file.data() + kFileHeaderSize + kV5HeaderSize;
    // The rows start 138 bytes into the file, off word alignment: words move through memcpy.
    for (int y = 0; y < image.h; ++y) {
        const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(image.h - 1 - y) * row;
        char* dst = out + static_cast<std::size_t>(y) * row;
        for (std::size_t x = 0; x < row; x += 4) {
            std::uint32_t v;
            std::memcpy(&v, src + x, 4);
            // On a little-endian machine the top byte of the word is the fourth in memory, so 10
            // 20 30 00 becomes 10 20 30 FF and the colours stay.
            v |= 0xFF000000u;
            std::memcpy(dst + x, &v, 4);
        }
    }
    return file;
}

// The block must start with the 124-byte header, since the pixel offset written here is fixed on
// that size. Its bytes are appended unchanged.
std::string build_bmp_file(std::string_view dibv5) {
    std::string file(kFileHeaderSize, '\0');
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, static_cast<std::uint32_t>(kFileHeaderSize + dibv5.size()));
    put32(file, 10, static_cast<std::uint32_t>(kFileHeaderSize + kV5HeaderSize));
    file.append(dibv5);
    return file;
}

std::string clipboard_fault_text(const platform::ClipboardFault& fault) {
    // A busy clipboard has one fixed text; the fault's detail and code appear only in the other
    // case.
    if (fault.kind == platform::ClipboardFault::Kind::Busy) return std::string(kClipBusyText);
    return std::string(kClipUnknownPrefix) + fault.detail + " (os error " + std::to_string(fault.code) + ")";
}

Status copy_image_with(platform::Clipboard& clipboard, ImagePtr image, std::shared_ptr<SharedPng> png,
                       std::chrono::milliseconds retry_wait) {
    // The null test comes first because the rest reads through the pointer.
    if (!image || !image_encode_size_ok(image->w, image->h) ||
        image->pixels.size() != static_cast<std::size_t>(image->w) * static_cast<std::size_t>(image->h) * 4)
        return fail(std::string(kClipConvertText));
    // Compares pointers, not pixels: a PNG made for another image object would put a different
    // picture beside the bitmap, so a new one is made instead.
    if (!png || png->image() != image) png = std::make_shared<SharedPng>(image);
    // Both makers share the picture; neither copies it until a client asks.
    platform::ClipboardForm png_form = [png]() -> std::shared_ptr<const std::string> {
        // The encoder's error text is dropped here; the client side only learns that there are no
        // bytes.
        auto bytes = png->get();
        return bytes ? *bytes : nullptr;
    };
    // Captures the shared pointer by value, so the picture lives as long as this maker does.
    platform::ClipboardForm bmp_form = [image]() -> std::shared_ptr<const std::string> {
        try {
            return std::make_shared<const std::string>(build_bmp_of(*image));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    };
    std::string last;
    for (int attempt = 1; attempt <= kClipAttempts; ++attempt) {
        auto r = clipboard.set_image(png_form, bmp_form, kClipAttemptWait);
        if (r) return {};
        last = clipboard_fault_text(r.error());
        // No pause follows the last attempt. With the default waits, 8 attempts of 100 ms and 7
        // pauses of 60 ms add up to 1220 ms at most spent waiting.
        if (attempt < kClipAttempts) std::this_thread::sleep_for(retry_wait);
    }
    return fail(std::move(last));
}

Status copy_image_with(platform::Clipboard& clipboard, const CapturedImage& image, std::chrono::milliseconds retry_wait) {
    // Checked before the copy, so a malformed image costs no allocation.
    if (image.pixels.size() != static_cast<std::size_t>(image.w) * static_cast<std::size_t>(image.h) * 4 ||
        !image_encode_size_ok(image.w, image.h))
        return fail(std::string(kClipConvertText));
    ImagePtr copy;
    try {
        // The makers may run after this call has returned, when the caller's image may be gone, so
        // they need a copy of their own.
        copy = std::make_shared<const CapturedImage>(image);
    } catch (const std::bad_alloc&) {
        return fail(std::string(kClipConvertText));
    }
    // Without a PNG to share, the other overload creates one for the copy.
    return copy_image_with(clipboard, std::move(copy), nullptr, retry_wait);
}

Status copy_image_to_clipboard(ImagePtr image, std::shared_ptr<SharedPng> png) {
    // Tested before the log line, which reads the dimensions.
    if (!image) return fail(std::string(kClipConvertText));
    // When test_log answers true the copy counts as done and the real clipboard is not touched.
    if (test_log("clip-image " + std::to_string(image->w) + "x" + std::to_string(image->h))) return {};
    return copy_image_with(platform::clipboard(), std::move(image), std::move(png));
}

Status copy_image_to_clipboard(const CapturedImage& image) {
    if (test_log("clip-image " + std::to_string(image.w) + "x" + std::to_string(image.h))) return {};
    return copy_image_with(platform::clipboard(), image);
}

}  // namespace zav
