/*
 * Decodes uncompressed BMP files held in memory into RGBA rows, top row first whatever order the
 * file stores. decode_bmp_rows checks the header, the masks or palette and the extent of the pixel
 * data before it calls begin, then hands over one converted row at a time. decode_bmp is the same
 * decoder with callbacks that gather the rows into one image. Failures come back as text, through
 * bad for most of them.
 */
#include "library/bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace zav {
namespace {

// The compression values accepted here; any other is refused.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// Every header field is read through these; past the end of the file they read zero, so a
// check forgotten below can only misread a header, never the memory after it.
std::uint32_t le16(std::string_view b, std::size_t at) {
    // The subtraction comes after the first test, so it cannot wrap, and no sum with `at` is
    // needed that could.
    if (at > b.size() || b.size() - at < 2) return 0;
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
// Built from two halves, so a field cut in the middle keeps its low half and reads zero for the
// high one.
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::unexpected<std::string> bad(const char* what) { return fail(std::string("BMP: ") + what); }

// One colour channel described by a bit mask.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    // The channel's largest raw value, which take scales to 255.
    std::uint32_t max = 0;

    static std::optional<Channel> from_mask(std::uint32_t mask) {
        Channel c;
        c.mask = mask;
        // An absent channel. It must leave here, because countr_zero would give 32 and a shift by
        // 32 is undefined.
        if (mask == 0) return c;
        c.shift = std::countr_zero(mask);
        const std::uint32_t bits = mask >> c.shift;
        // A run of ones plus one shares no bit with itself: 0x7C00 becomes 0x1F, and 0x1F & 0x20
        // is 0. A mask with a hole such as 0x5 gives 5 & 6 = 4 and is refused.
        if ((bits & (bits + 1)) != 0) return std::nullopt;  // not contiguous
        c.max = bits;
        return c;
    }
    std::uint8_t take(std::uint32_t px) const {
        if (mask == 0) return 0;
        // 64 bits, since v * 255 overflows 32 for wide masks. Half of max is added to round: a
        // 5-bit 16 gives (4080 + 15) / 31 = 132.
        const std::uint64_t v = (px & mask) >> shift;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

}  // namespace

// begin is called once at most, and row only after it returned true. The pointer given to row
// holds width * 4 bytes and is good only during that call, since the next row overwrites the same
// buffer. A bad palette index can still end the decoding with an error after some rows have gone
// out.
Status decode_bmp_rows(std::string_view b, const std::function<bool(int w, int h)>& begin,
                       const std::function<void(const std::uint8_t* rgba)>& row) {
    // 26 is the 14-byte file header plus the smallest info header of 12.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return bad("khong phai tep BMP");
    const std::uint32_t pixel_offset = le32(b, 10);
    const std::uint32_t header_size = le32(b, 14);
    if (header_size != 12 && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
        header_size != 124)
        return bad("kieu tieu de khong ho tro");
    if (14ull + header_size > b.size()) return bad("tep bi cat ngan");

    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, bpp = 0, compression = kBiRgb, colors_used = 0;
    // The 12-byte header has unsigned 16-bit sizes and no compression or colour count, so those
    // two keep their defaults.
    if (header_size == 12) {
        width = le16(b, 18);
        height = le16(b, 20);
        planes = le16(b, 22);
        bpp = le16(b, 24);
    } else {
        width = static_cast<std::int32_t>(le32(b, 18));
        // The sign matters: a negative height marks rows stored from the top down.
        height = static_cast<std::int32_t>(le32(b, 22));
        planes = le16(b, 26);
        bpp = le16(b, 28);
        compression = le32(b, 30);
        colors_used = le32(b, 46);
    }
    if (planes != 1) return bad("so mat phang khong hop le");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return bad("so bit moi diem khong ho tro");
    const bool top_down = height < 0;
    // height has 64 bits, so even the smallest 32-bit value can be negated.
    if (top_down) height = -height;
    if (!image_size_ok(width, height)) return fail(image_too_large_text(width, height));

    // Bit-field masks: inside the header from 52 bytes on, else right after a 40-byte header.
    std::size_t after_header = 14 + header_size;
    std::array<std::uint32_t, 4> masks{};
    bool has_alpha = false;
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (bpp != 16 && bpp != 32) return bad("mat na bit chi cho 16 hoac 32 bit");
        const std::size_t count = compression == kBiAlphaBitfields ? 4 : 3;
        // A 52-byte header holds the three colour masks, 56 bytes and more hold the alpha mask
        // too; the masks a header does not hold follow it.
        const std::size_t in_header = header_size >= 56 ? 4 : header_size >= 52 ? 3 : 0;
        // A 40-byte header with three masks has all 12 bytes following, which moves after_header
        // from 54 to 66. A 52-byte header that needs alpha has one mask following; from 56 bytes
        // on there is none.
        const std::size_t following = count > in_header ? count - in_header : 0;
        if (after_header + 4 * following > b.size()) return bad("tep bi cat ngan");
        // Offset 54 serves every case: it is the end of a 40-byte header and also the place of the
        // first mask inside a longer one.
        for (std::size_t i = 0; i < count; ++i) masks[i] = le32(b, 54 + 4 * i);
        after_header += 4 * following;
        // The compression value asks for three masks, but the longer header has an alpha mask of
        // its own right after them, at 54 + 12.
        if (in_header == 4 && count == 3) masks[3] = le32(b, 66);
        has_alpha = masks[3] != 0;
    } else if (compression == kBiRgb) {
        if (bpp == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
        // Without masks the fourth byte of a 32-bit pixel is ignored and the picture comes out
        // opaque.
        if (bpp == 24 || bpp == 32) masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    } else {
        return bad("kieu nen khong ho tro");
    }

    std::array<Channel, 4> channels;
    if (bpp >= 16) {
        const std::uint64_t limit = bpp == 32 ? 0xFFFFFFFFull : (1ull << bpp) - 1;
        std::uint32_t seen = 0;
        for (int i = 0; i < 4; ++i) {
            auto c = Channel::from_mask(masks[i]);
            // A mask must be contiguous, fit in the pixel (up to 0xFFFF for 16 bits) and share no
            // bit with an earlier one. Only alpha may be zero.
            if (!c || masks[i] > limit || (seen & masks[i]) != 0) return bad("mat na bit khong hop le");
            if (i < 3 && masks[i] == 0) return bad("mat na bit khong hop le");
            seen |= masks[i];
            channels[i] = *c;
        }
    }

    // Palette of 4-byte entries (3-byte ones after a core header), blue, green, red.
    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    std::uint32_t palette_count = 0;
    if (bpp <= 8) {
        const std::uint32_t most = 1u << bpp;
        // A count of zero means the full table: 16 entries for 4 bits.
        palette_count = colors_used == 0 ? most : colors_used;
        if (palette_count > most) return bad("bang mau qua lon");
        const std::size_t entry = header_size == 12 ? 3 : 4;
        const std::uint64_t end = after_header + static_cast<std::uint64_t>(entry) * palette_count;
        // The palette has to end before the pixels begin, besides lying inside the file; the reads
        // in the loop below rely on this.
        if (end > b.size() || end > pixel_offset) return bad("bang mau nam ngoai tep");
        for (std::uint32_t i = 0; i < palette_count; ++i) {
            const std::size_t at = after_header + entry * i;
            palette[i] = {static_cast<std::uint8_t>(b[at + 2]), static_cast<std::uint8_t>(b[at + 1]),
                          static_cast<std::uint8_t>(b[at])};
        }
    }

    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
    // bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
    if (pixel_offset < after_header) return bad("vi tri du lieu diem khong hop le");
    // Every later pixel read relies on this check: source_row and the loops test no bounds of
    // their own.
    if (pixel_offset + stride * static_cast<std::uint64_t>(height) > b.size()) return bad("tep bi cat ngan");

    const auto* data = reinterpret_cast<const std::uint8_t*>(b.data());
    // y counts from the top of the picture; in a bottom-up file, row 0 is the last one stored.
    auto source_row = [&](std::int64_t y) {
        return data + pixel_offset + stride * static_cast<std::uint64_t>(top_down ? y : height - 1 - y);
    };
    // A picture whose alpha is zero everywhere is shown opaque, which takes a look at every
    // pixel before the first row goes out.
    bool opaque = !has_alpha;
    if (has_alpha) {
        opaque = true;
        // Alpha exists only with 16 or 32 bits, so the step is 2 or 4 and p[3] is read only where
        // a pixel has four bytes.
        const std::size_t step = bpp / 8;
        for (std::int64_t y = 0; y < height && opaque; ++y) {
            const std::uint8_t* p = source_row(y);
            for (std::int64_t x = 0; x < width; ++x, p += step) {
                const std::uint32_t px = bpp == 16 ? p[0] | p[1] << 8
                                                   : p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
                                                         static_cast<std::uint32_t>(p[3]) << 24;
                if (channels[3].take(px) != 0) {
                    // One visible pixel settles it; clearing the flag also ends the outer loop.
                    opaque = false;
                    break;
                }
            }
        }
    }
    if (!begin(static_cast<int>(width), static_cast<int>(height))) return bad("khong du bo nho");
    std::vector<std::uint8_t> line;
    try {
        line.resize(static_cast<std::size_t>(width) * 4);
    } catch (const std::bad_alloc&) {
        return bad("khong du bo nho");
    }
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row_bytes = source_row(y);
        std::uint8_t* dst = line.data();
        for (std::int64_t x = 0; x < width; ++x, dst += 4) {
            if (bpp <= 8) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bpp;
                // The leftmost pixel sits in the highest bits. With 4 bits, x = 2 starts at bit 8
                // and takes byte 1 shifted by 4; x = 3 starts at bit 12 and takes the same byte
                // unshifted.
                const std::uint32_t index = (row_bytes[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A palette may be shorter than the index range: with 10 colours at 4 bits, index
                // 12 is an error and not the zeroed entry in the array.
                if (index >= palette_count) return bad("chi so bang mau ngoai pham vi");
                dst[0] = palette[index][0];
                dst[1] = palette[index][1];
                dst[2] = palette[index][2];
                dst[3] = 255;
                continue;
            }
            std::uint32_t px = 0;
            const std::uint8_t* p = row_bytes + x * (bpp / 8);
            if (bpp == 16) px = p[0] | p[1] << 8;
            else if (bpp == 24) px = p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16;
            else px = p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
            dst[0] = channels[0].take(px);
            dst[1] = channels[1].take(px);
            dst[2] = channels[2].take(px);
            dst[3] = opaque ? 255 : channels[3].take(px);
        }
        row(line.data());
    }
    return {};
}

Result<RgbaImage> decode_bmp(std::string_view b) {
    RgbaImage out;
    std::uint8_t* next = nullptr;
    std::size_t row_bytes = 0;
    auto begin = [&](int w, int h) {
        try {
            out.w = w;
            out.h = h;
            row_bytes = static_cast<std::size_t>(w) * 4;
            out.rgba.resize(row_bytes * static_cast<std::size_t>(h));
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Taken only after the resize, which may move the buffer.
        next = out.rgba.data();
        return true;
    };
    auto row = [&](const std::uint8_t* rgba) {
        // Needs no bounds check, because the decoder sends exactly h rows of the width given to
        // begin.
        std::copy(rgba, rgba + row_bytes, next);
        next += row_bytes;
    };
    auto done = decode_bmp_rows(b, begin, row);
    // Rows gathered before a failure are dropped; the caller gets a whole picture or an error.
    if (!done) return fail(done.error());
    return out;
}

}  // namespace zav
