#include "library/thumb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "library/capture_files.h"
#include "library/image_codec.h"
#include "platform/media.h"
#include "shell/database.h"

namespace zav {
namespace {

// The picture a thumbnail is made from, and the duration to record with it.
struct Source {
    std::vector<std::uint8_t> rgb;
    int w = 0;
    int h = 0;
    std::int64_t ms = 0;
};

std::optional<Source> video_source(const LibraryItem& item) {
    platform::init_media();
    auto reader = platform::open_video_reader(item.path);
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

std::optional<Source> image_source(const LibraryItem& item) {
    auto image = load_image_file(item.path);
    if (!image) return std::nullopt;
    Source s;
    s.rgb = bgra_to_rgb(**image);
    s.w = (*image)->w;
    s.h = (*image)->h;
    s.ms = item.ms;
    return s;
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
    // Coordinates are counted in units where a source pixel is out_w (out_h) wide and an output
    // pixel w (h): every overlap is then a whole number and the weights of one output pixel
    // sum to exactly w * h.
    const std::size_t ow = static_cast<std::size_t>(out_w);
    std::vector<std::uint64_t> acc(ow * static_cast<std::size_t>(out_h) * 3, 0);
    std::vector<std::uint32_t> row(ow * 3);

    struct Split {
        int first;            // the output pixel the source pixel starts in
        std::uint32_t near;   // its weight there
        std::uint32_t far;    // its weight in the next output pixel (0 when it fits in one)
    };
    auto split = [](std::int64_t i, std::int64_t src, std::int64_t out) {
        const std::int64_t start = i * out, end = start + out;
        const std::int64_t first = start / src;
        const std::int64_t edge = (first + 1) * src;
        if (end <= edge) return Split{static_cast<int>(first), static_cast<std::uint32_t>(out), 0};
        return Split{static_cast<int>(first), static_cast<std::uint32_t>(edge - start),
                     static_cast<std::uint32_t>(end - edge)};
    };
    std::vector<Split> columns(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) columns[x] = split(x, w, out_w);

    for (int y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0u);
        const std::uint8_t* src = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3;
        for (int x = 0; x < w; ++x, src += 3) {
            const Split& c = columns[x];
            std::uint32_t* near = &row[static_cast<std::size_t>(c.first) * 3];
            for (int k = 0; k < 3; ++k) near[k] += c.near * src[k];
            if (c.far)
                for (int k = 0; k < 3; ++k) near[3 + k] += c.far * src[k];
        }
        const Split r = split(y, h, out_h);
        std::uint64_t* dst = &acc[static_cast<std::size_t>(r.first) * ow * 3];
        for (std::size_t i = 0; i < ow * 3; ++i) dst[i] += std::uint64_t(r.near) * row[i];
        if (r.far) {
            dst += ow * 3;
            for (std::size_t i = 0; i < ow * 3; ++i) dst[i] += std::uint64_t(r.far) * row[i];
        }
    }

    const std::uint64_t total = std::uint64_t(w) * std::uint64_t(h);
    std::vector<std::uint8_t> out(acc.size());
    for (std::size_t i = 0; i < acc.size(); ++i) out[i] = static_cast<std::uint8_t>((acc[i] + total / 2) / total);
    return out;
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
    record_thumbnail(item.id, view.w, view.h, source.ms);
    return std::move(*bytes);
}

}  // namespace zav
