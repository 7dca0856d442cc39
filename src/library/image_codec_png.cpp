// PNG: written by the program's own encoder, decoded by libpng. The encoder filters every row
// with the best of the five PNG filters and deflates horizontal bands of rows on their own
// threads; the bands join into one zlib stream (each but the last ends on a sync flush, so the
// next starts on a byte boundary) whose Adler-32 is combined from the bands' own. libpng reports
// decoding errors by longjmp, so the frames that call it hold only plain data.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "library/image_codec.h"

namespace zav {
namespace {

// With every filter, deflate level 4 already writes screen pictures about 8 % smaller than
// scrot's; level 6 saves 3 % more at two and a half times the time (bench/encode_bench).
constexpr int kPngLevel = 4;
// A band is at least this many input bytes: below it a thread costs more than it saves.
constexpr std::size_t kMinBandBytes = std::size_t(1) << 18;
constexpr unsigned kMaxBands = 8;

enum class Layout { Rgb, Rgba, Bgra };

// Turns one source row into the file's channel order.
void convert_row(const std::uint8_t* src, std::uint8_t* dst, int w, Layout layout, int out_channels) {
    const std::size_t n = static_cast<std::size_t>(w);
    if (layout == Layout::Rgb || (layout == Layout::Rgba && out_channels == 4)) {
        std::memcpy(dst, src, n * static_cast<std::size_t>(out_channels));
        return;
    }
    if (layout == Layout::Rgba) {  // to RGB
        for (std::size_t i = 0; i < n; ++i, src += 4, dst += 3) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
        return;
    }
    if (out_channels == 4) {
        for (std::size_t i = 0; i < n; ++i, src += 4, dst += 4)
            dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
        return;
    }
    for (std::size_t i = 0; i < n; ++i, src += 4, dst += 3) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
}

// The usual heuristic's cost of a filtered row: the sum of its bytes read as signed values.
// Written without branches so that the compiler vectorises it, like the filters below.
std::uint32_t row_cost(const std::uint8_t* row, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int v = static_cast<std::int8_t>(row[i]);
        sum += static_cast<std::uint32_t>(v < 0 ? -v : v);
    }
    return sum;
}

// Writes the four filtered forms of cur (prev is the row above, zeros for the first row) into
// out[1..4] and answers the filter type with the smallest cost; out[0] is the row itself.
int choose_filter(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict prev, std::size_t n,
                  std::size_t bpp, std::uint8_t* const out[5]) {
    std::uint8_t* __restrict sub = out[1];
    std::uint8_t* __restrict up = out[2];
    std::uint8_t* __restrict avg = out[3];
    std::uint8_t* __restrict pth = out[4];
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i) {
        sub[i] = cur[i];
        avg[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
        pth[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
    }
    for (std::size_t i = 0; i < n; ++i) up[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
    for (std::size_t i = head; i < n; ++i) sub[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
    for (std::size_t i = head; i < n; ++i)
        avg[i] = static_cast<std::uint8_t>(cur[i] - ((unsigned(cur[i - bpp]) + prev[i]) >> 1));
    for (std::size_t i = head; i < n; ++i) {
        // Paeth with p - a = b - c, p - b = a - c and p - c = a + b - 2c.
        const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        pth[i] = static_cast<std::uint8_t>(cur[i] - pred);
    }
    int best = 0;
    std::uint32_t best_cost = row_cost(cur, n);
    for (int f = 1; f < 5; ++f) {
        const std::uint32_t c = row_cost(out[f], n);
        if (c < best_cost) best_cost = c, best = f;
    }
    return best;
}

// One band's share of the stream: raw deflate bytes, their chunk's CRC and the Adler-32 of the
// band's filtered rows.
struct Band {
    int first_row = 0;
    int rows = 0;
    bool last = false;
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t adler = 1;
    std::size_t filtered_bytes = 0;
    bool ok = false;
};

struct Source {
    const std::uint8_t* pixels;
    int w;
    int h;
    Layout layout;
    int channels;  // of the file
};

void deflate_band(const Source& s, Band& band) {
    const std::size_t in_stride = static_cast<std::size_t>(s.w) * (s.layout == Layout::Rgb ? 3 : 4);
    const std::size_t n = static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.channels);
    const std::size_t bpp = static_cast<std::size_t>(s.channels);
    try {
        // Rows: previous, current, and the filter byte followed by each of the five forms.
        std::vector<std::uint8_t> rows(2 * n + 5 * (n + 1), 0);
        std::uint8_t* prev = rows.data();
        std::uint8_t* cur = prev + n;
        std::uint8_t* forms[5];
        std::uint8_t* lines[5];
        for (int f = 0; f < 5; ++f) {
            lines[f] = cur + n + static_cast<std::size_t>(f) * (n + 1);
            lines[f][0] = static_cast<std::uint8_t>(f);
            forms[f] = lines[f] + 1;
        }
        if (band.first_row > 0)
            convert_row(s.pixels + static_cast<std::size_t>(band.first_row - 1) * in_stride, prev, s.w, s.layout,
                        s.channels);

        z_stream z{};
        if (deflateInit2(&z, kPngLevel, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return;
        band.filtered_bytes = static_cast<std::size_t>(band.rows) * (n + 1);
        const std::size_t cap = deflateBound(&z, static_cast<uLong>(band.filtered_bytes)) + 64;
        band.bytes.reset(new unsigned char[cap]);
        z.next_out = band.bytes.get();
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(cap, 0xFFFFFFFFu));
        std::uint32_t adler = 1;
        bool ok = true;
        for (int r = 0; r < band.rows && ok; ++r) {
            const int y = band.first_row + r;
            convert_row(s.pixels + static_cast<std::size_t>(y) * in_stride, cur, s.w, s.layout, s.channels);
            std::memcpy(forms[0], cur, n);
            const int f = choose_filter(cur, prev, n, bpp, forms);
            adler = static_cast<std::uint32_t>(adler32(adler, lines[f], static_cast<uInt>(n + 1)));
            z.next_in = lines[f];
            z.avail_in = static_cast<uInt>(n + 1);
            const bool end = r + 1 == band.rows;
            const int flush = !end ? Z_NO_FLUSH : (band.last ? Z_FINISH : Z_SYNC_FLUSH);
            const int rc = deflate(&z, flush);
            ok = z.avail_in == 0 && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
            std::swap(prev, cur);
        }
        band.size = cap - z.avail_out;
        deflateEnd(&z);
        if (!ok) return;
        band.adler = adler;
        band.crc = static_cast<std::uint32_t>(crc32(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4),
                                                    band.bytes.get(), static_cast<uInt>(band.size)));
        band.ok = true;
    } catch (const std::bad_alloc&) {
    }
}

void put_be32(std::string& out, std::uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void put_chunk(std::string& out, const char* type, const void* data, std::size_t size) {
    put_be32(out, static_cast<std::uint32_t>(size));
    const std::size_t at = out.size();
    out.append(type, 4);
    out.append(static_cast<const char*>(data), size);
    put_be32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(out.data() + at), static_cast<uInt>(size + 4))));
}

Result<std::string> encode_png_source(const Source& s) {
    if (!image_encode_size_ok(s.w, s.h)) return fail(image_too_large_text(s.w, s.h));
    const std::size_t n = static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.channels);
    // Each band becomes one IDAT chunk, whose length has 31 bits: a band holds at most 1 GiB of
    // filtered rows.
    const std::size_t total = (n + 1) * static_cast<std::size_t>(s.h);
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    std::size_t bands_wanted = std::min<std::size_t>({kMaxBands, hw, std::max<std::size_t>(1, total / kMinBandBytes),
                                                      static_cast<std::size_t>(s.h)});
    bands_wanted = std::max(bands_wanted, (total >> 30) + 1);
    bands_wanted = std::min(bands_wanted, static_cast<std::size_t>(s.h));
    std::vector<Band> bands(bands_wanted);
    try {
        const int per = s.h / static_cast<int>(bands.size());
        int extra = s.h % static_cast<int>(bands.size());
        int row = 0;
        for (auto& b : bands) {
            b.first_row = row;
            b.rows = per + (extra > 0 ? 1 : 0);
            if (extra > 0) --extra;
            row += b.rows;
        }
        bands.back().last = true;
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < bands.size(); ++i) {
            try {
                workers.emplace_back([&s, &b = bands[i]] { deflate_band(s, b); });
            } catch (const std::system_error&) {
                deflate_band(s, bands[i]);  // no thread to spare: this one does it
            }
        }
        deflate_band(s, bands[0]);
        workers.clear();
        std::size_t size = 8 + 25 + 12 + 12 + 16;
        for (const auto& b : bands) {
            if (!b.ok) return fail("PNG: ma hoa loi");
            size += b.size + 12;
        }
        std::uint32_t adler = bands[0].adler;
        for (std::size_t i = 1; i < bands.size(); ++i)
            adler = static_cast<std::uint32_t>(
                adler32_combine(adler, bands[i].adler, static_cast<z_off_t>(bands[i].filtered_bytes)));

        std::string out;
        out.reserve(size);
        out.append("\x89PNG\r\n\x1a\n", 8);
        unsigned char ihdr[13];
        const std::uint32_t w = static_cast<std::uint32_t>(s.w), h = static_cast<std::uint32_t>(s.h);
        const unsigned char dims[8] = {static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16),
                                       static_cast<unsigned char>(w >> 8),  static_cast<unsigned char>(w),
                                       static_cast<unsigned char>(h >> 24), static_cast<unsigned char>(h >> 16),
                                       static_cast<unsigned char>(h >> 8),  static_cast<unsigned char>(h)};
        std::memcpy(ihdr, dims, 8);
        ihdr[8] = 8;                               // bits per channel
        ihdr[9] = s.channels == 4 ? 6 : 2;         // truecolour with or without alpha
        ihdr[10] = ihdr[11] = ihdr[12] = 0;        // deflate, adaptive filtering, no interlace
        put_chunk(out, "IHDR", ihdr, sizeof ihdr);
        // The zlib header (32 K window) and the checksum get small chunks of their own; IDAT
        // chunks form one stream whatever their lengths.
        put_chunk(out, "IDAT", "\x78\x9c", 2);
        for (const auto& b : bands) {
            put_be32(out, static_cast<std::uint32_t>(b.size));
            out.append("IDAT", 4);
            out.append(reinterpret_cast<const char*>(b.bytes.get()), b.size);
            put_be32(out, b.crc);
        }
        const unsigned char sum[4] = {static_cast<unsigned char>(adler >> 24), static_cast<unsigned char>(adler >> 16),
                                      static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)};
        put_chunk(out, "IDAT", sum, 4);
        put_chunk(out, "IEND", "", 0);
        return out;
    } catch (const std::bad_alloc&) {
        return fail("PNG: khong du bo nho");
    }
}

}  // namespace

Result<std::string> encode_png(const std::uint8_t* pixels, int w, int h, int channels) {
    if (channels != 3 && channels != 4) return fail("PNG: so kenh khong hop le");
    return encode_png_source({pixels, w, h, channels == 4 ? Layout::Rgba : Layout::Rgb, channels});
}

Result<std::string> encode_png_bgra(const std::uint8_t* bgra, int w, int h, bool keep_alpha) {
    return encode_png_source({bgra, w, h, Layout::Bgra, keep_alpha ? 4 : 3});
}

Result<RgbaImage> decode_png(std::string_view bytes) {
    // libpng stops reading once the pixels are complete; a file cut anywhere before its end
    // chunk is still refused as truncated.
    static constexpr std::string_view kIend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    if (bytes.rfind(kIend) == std::string_view::npos) return fail("PNG: tep bi cat ngan");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("PNG: ") + image.message);
    if (!image_size_ok(image.width, image.height)) {
        const std::int64_t w = image.width, h = image.height;
        png_image_free(&image);
        return fail(image_too_large_text(w, h));
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    try {
        out.w = static_cast<int>(image.width);
        out.h = static_cast<int>(image.height);
        out.rgba.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h) * 4);
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return fail("PNG: khong du bo nho");
    }
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string text = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return fail(std::move(text));
    }
    png_image_free(&image);
    return out;
}

}  // namespace zav
