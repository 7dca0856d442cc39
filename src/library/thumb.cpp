#include "library/thumb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>

#include "library/capture_files.h"
#include "base/regular_file.h"
#include "library/image_codec.h"
#include "library/image_file.h"
#include "library/image_reduce.h"
#include "platform/media.h"
#include "shell/database.h"

namespace zav {
namespace {

// Area averaging fed one source row at a time, so that a picture never has to be held whole.
// Coordinates are counted in units where a source pixel is out_w (out_h) wide and an output
// pixel w (h): every overlap is then a whole number and the weights of one output pixel sum to
// exactly w * h.
class AreaDownscaler final : public RgbRowSink {
public:
    // The output size wanted; a source smaller than it in either direction keeps its own size there.
    AreaDownscaler(int out_w, int out_h) : m_want_w(out_w), m_want_h(out_h) {}

    bool begin(int w, int h) override {
        if (w < 1 || h < 1 || m_want_w < 1 || m_want_h < 1) return false;
        m_w = w;
        m_h = h;
        m_out_w = std::min(m_want_w, w);
        m_out_h = std::min(m_want_h, h);
        m_y = 0;
        try {
            const std::size_t ow = static_cast<std::size_t>(m_out_w);
            m_acc.assign(ow * static_cast<std::size_t>(m_out_h) * 3, 0);
            m_row.assign(ow * 3, 0);
            m_columns.resize(static_cast<std::size_t>(w));
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int x = 0; x < w; ++x) m_columns[x] = split(x, w, m_out_w);
        return true;
    }

    void row(const std::uint8_t* src) noexcept override {
        if (m_y >= m_h) return;
        std::fill(m_row.begin(), m_row.end(), 0u);
        for (int x = 0; x < m_w; ++x, src += 3) {
            const Split& c = m_columns[x];
            std::uint32_t* near = &m_row[static_cast<std::size_t>(c.first) * 3];
            for (int k = 0; k < 3; ++k) near[k] += c.near * src[k];
            if (c.far)
                for (int k = 0; k < 3; ++k) near[3 + k] += c.far * src[k];
        }
        const std::size_t ow = static_cast<std::size_t>(m_out_w);
        const Split r = split(m_y, m_h, m_out_h);
        std::uint64_t* dst = &m_acc[static_cast<std::size_t>(r.first) * ow * 3];
        for (std::size_t i = 0; i < ow * 3; ++i) dst[i] += std::uint64_t(r.near) * m_row[i];
        if (r.far) {
            dst += ow * 3;
            for (std::size_t i = 0; i < ow * 3; ++i) dst[i] += std::uint64_t(r.far) * m_row[i];
        }
        ++m_y;
    }

    // The reduced pixels once every row has come; nothing otherwise.
    std::vector<std::uint8_t> finish() const {
        if (m_h < 1 || m_y != m_h) return {};
        const std::uint64_t total = std::uint64_t(m_w) * std::uint64_t(m_h);
        std::vector<std::uint8_t> out(m_acc.size());
        for (std::size_t i = 0; i < m_acc.size(); ++i)
            out[i] = static_cast<std::uint8_t>((m_acc[i] + total / 2) / total);
        return out;
    }
    int out_w() const { return m_out_w; }
    int out_h() const { return m_out_h; }

private:
    struct Split {
        int first;           // the output pixel the source pixel starts in
        std::uint32_t near;  // its weight there
        std::uint32_t far;   // its weight in the next output pixel (0 when it fits in one)
    };
    static Split split(std::int64_t i, std::int64_t src, std::int64_t out) {
        const std::int64_t start = i * out, end = start + out;
        const std::int64_t first = start / src;
        const std::int64_t edge = (first + 1) * src;
        if (end <= edge) return Split{static_cast<int>(first), static_cast<std::uint32_t>(out), 0};
        return Split{static_cast<int>(first), static_cast<std::uint32_t>(edge - start),
                     static_cast<std::uint32_t>(end - edge)};
    }

    int m_want_w, m_want_h;
    int m_w = 0, m_h = 0, m_out_w = 0, m_out_h = 0, m_y = 0;
    std::vector<std::uint64_t> m_acc;
    std::vector<std::uint32_t> m_row;
    std::vector<Split> m_columns;
};

// The picture a thumbnail is made from, and the duration to record with it.
struct Source {
    std::vector<std::uint8_t> rgb;
    int w = 0;
    int h = 0;
    int full_w = 0;  // the picture's own size when rgb is already reduced; 0 when it is not
    int full_h = 0;
    std::int64_t ms = 0;
};

std::optional<Source> video_source(const LibraryItem& item) {
    // The reader opens a path of its own: it is handed the file already opened here as a
    // regular file without following a link, so a swapped entry is never read through.
    auto file = open_regular_file(item.path, Links::Refuse);
    if (!file) return std::nullopt;
    platform::init_media();
    auto reader = platform::open_video_reader("/proc/self/fd/" + std::to_string(file->handle.get()));
    if (!reader) return std::nullopt;
    auto frame = (*reader)->read_video_frame();
    if (!frame || !*frame) return std::nullopt;
    CapturedImage picture;
    picture.w = static_cast<int>((*reader)->width());
    picture.h = static_cast<int>((*reader)->height());
    picture.pixels = std::move(**frame);
    if (picture.w < 1 || picture.h < 1 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.w) * static_cast<std::size_t>(picture.h) * 4)
        return std::nullopt;
    Source s;
    s.rgb = bgra_to_rgb(picture);
    s.w = picture.w;
    s.h = picture.h;
    s.ms = static_cast<std::int64_t>((*reader)->duration_ms());
    return s;
}

// What the thumbnail workers may hold at once for decoding, in bytes, shared by all of them so
// that a folder of huge pictures never multiplies a single picture's cost by the worker count.
// One need larger than the whole budget runs alone.
constexpr std::uint64_t kDecodeBudgetBytes = std::uint64_t(256) << 20;
// Pictures up to this many pixels are decoded whole (about 7 bytes a pixel until they are
// reduced); larger ones row by row or at a reduced scale, which costs a few megabytes.
constexpr std::int64_t kWholeDecodePixels = std::int64_t(16) << 20;
// A reduced decode: the rows in flight, the JPEG decoder's reduced picture, the downscaler.
constexpr std::uint64_t kReducedDecodeBytes = std::uint64_t(48) << 20;

class DecodeBudget {
public:
    std::uint64_t acquire(std::uint64_t bytes) {
        bytes = std::min(bytes, kDecodeBudgetBytes);
        std::unique_lock lock(m_mutex);
        m_free.wait(lock, [&] { return m_used + bytes <= kDecodeBudgetBytes; });
        m_used += bytes;
        return bytes;
    }
    void release(std::uint64_t bytes) {
        {
            std::lock_guard lock(m_mutex);
            m_used -= bytes;
        }
        m_free.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::uint64_t m_used = 0;
};

DecodeBudget& decode_budget() {
    static DecodeBudget budget;
    return budget;
}

// A share of the budget, held until it goes out of scope.
class BudgetShare {
public:
    explicit BudgetShare(std::uint64_t bytes) : m_bytes(decode_budget().acquire(bytes)) {}
    ~BudgetShare() { decode_budget().release(m_bytes); }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

private:
    std::uint64_t m_bytes;
};

// The image's pixels already reduced to the thumbnail size (which a second fit leaves as it
// is), with the image's own size in full_w, full_h.
std::optional<Source> image_source(const LibraryItem& item) {
    // Only the bytes the decoder can use are read, so a huge file that is no picture costs one
    // small read and never holds the budget.
    auto file = open_image_file(item.path);
    if (!file) return std::nullopt;
    const std::string ext = file->ext;
    std::optional<std::string> bytes;
    std::optional<PictureSize> size;
    {
        BudgetShare reading(file->need);
        auto read = read_image_file(*file);
        if (!read) return std::nullopt;
        bytes = std::move(*read);
        auto probed = read_picture_size(*bytes, ext);
        if (!probed) return std::nullopt;
        size = *probed;
    }
    const std::int64_t pixels = std::int64_t(size->w) * size->h;
    const bool whole = pixels <= kWholeDecodePixels;
    BudgetShare decoding(bytes->size() + (whole ? static_cast<std::uint64_t>(pixels) * 7 : kReducedDecodeBytes));
    const ThumbSize fit = thumb_fit(size->w, size->h);
    Source s;
    s.full_w = size->w;
    s.full_h = size->h;
    s.ms = item.ms;
    if (whole) {
        auto decoded = decode_image(*bytes, ext);
        bytes.reset();
        if (!decoded) return std::nullopt;
        flatten_rgba_to_bgra(decoded->rgba);
        auto image = make_image(0, 0, decoded->w, decoded->h, std::move(decoded->rgba));
        if (!image) return std::nullopt;
        s.full_w = (*image)->w;
        s.full_h = (*image)->h;
        const ThumbSize small = thumb_fit(s.full_w, s.full_h);
        s.rgb = downscale_area(bgra_to_rgb(**image), s.full_w, s.full_h, small.w, small.h);
        s.w = small.w;
        s.h = small.h;
        return s.rgb.empty() ? std::nullopt : std::optional<Source>(std::move(s));
    }
    AreaDownscaler scaler(fit.w, fit.h);
    if (!decode_reduced(*bytes, ext, fit.w, fit.h, scaler)) return std::nullopt;
    s.rgb = scaler.finish();
    s.w = scaler.out_w();
    s.h = scaler.out_h();
    return s.rgb.empty() ? std::nullopt : std::optional<Source>(std::move(s));
}

// Writes the bytes under a temporary name of their own and renames it over the thumbnail, so
// that two workers making the same thumbnail never mix their bytes and a reader never sees a
// partial file. A thumbnail is a cache that is made again when unreadable, so it is not synced.
bool write_thumbnail_file(const std::filesystem::path& path, const std::string& bytes) {
    std::string tmpl = path.string() + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0644);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

void record_thumbnail(std::int64_t id, int w, int h, std::int64_t ms) {
    (void)with_db([&](sqlite3* db) {
        auto stmt = cached_statement(db, kSqlThumbMade);
        if (!stmt) return;
        sqlite3_bind_int64(*stmt, 1, id);
        sqlite3_bind_int64(*stmt, 2, w);
        sqlite3_bind_int64(*stmt, 3, h);
        sqlite3_bind_int64(*stmt, 4, ms);
        sqlite3_step(*stmt);
        sqlite3_reset(*stmt);
    });
}

}  // namespace

ThumbSize thumb_fit(int w, int h) {
    const float fw = static_cast<float>(std::max(w, 1));
    const float fh = static_cast<float>(std::max(h, 1));
    const float a = static_cast<float>(kThumbMaxWidth) / fw;
    const float b = static_cast<float>(kThumbMaxHeight) / fh;
    const float s = std::min(std::min(a, b), 1.0f);
    const float tw = s * fw;
    const float th = s * fh;
    return {std::max(static_cast<int>(tw), 1), std::max(static_cast<int>(th), 1)};
}

std::vector<std::uint8_t> downscale_area(std::span<const std::uint8_t> rgb, int w, int h, int out_w, int out_h) {
    if (w < 1 || h < 1 || out_w < 1 || out_h < 1 || out_w > w || out_h > h ||
        rgb.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3)
        return {};
    AreaDownscaler scaler(out_w, out_h);
    if (!scaler.begin(w, h)) return {};
    const std::size_t stride = static_cast<std::size_t>(w) * 3;
    for (int y = 0; y < h; ++y) scaler.row(rgb.data() + static_cast<std::size_t>(y) * stride);
    return scaler.finish();
}

std::filesystem::path thumb_path(std::int64_t id) {
    const std::filesystem::path path = item_thumb_path(id);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return path;
}

std::optional<std::string> make_thumbnail(const LibraryItem& item, std::optional<RgbPixels> pixels) {
    Source source;
    RgbPixels view;
    if (pixels) {
        view = *pixels;
        source.ms = item.ms;
    } else {
        auto made = item.kind == "video" ? video_source(item) : image_source(item);
        if (!made) return std::nullopt;
        source = std::move(*made);
        view = {source.rgb, source.w, source.h};
    }
    if (view.w < 1 || view.h < 1 ||
        view.rgb.size() != static_cast<std::size_t>(view.w) * static_cast<std::size_t>(view.h) * 3)
        return std::nullopt;
    const ThumbSize size = thumb_fit(view.w, view.h);
    const auto small = downscale_area(view.rgb, view.w, view.h, size.w, size.h);
    if (small.empty()) return std::nullopt;
    auto bytes = encode_jpeg_rgb(small.data(), size.w, size.h, kThumbQuality);
    if (!bytes || !write_thumbnail_file(thumb_path(item.id), *bytes)) return std::nullopt;
    record_thumbnail(item.id, source.full_w ? source.full_w : view.w, source.full_h ? source.full_h : view.h, source.ms);
    return std::move(*bytes);
}

}  // namespace zav
