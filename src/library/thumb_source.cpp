#include "library/thumb_source.h"

#include <atomic>
#include <string>

#include "base/regular_file.h"
#include "library/area_downscaler.h"
#include "library/capture_files.h"
#include "library/decode_budget.h"
#include "library/image_codec.h"
#include "library/image_file.h"
#include "library/image_reduce.h"
#include "library/thumb_fit.h"
#include "platform/media.h"

namespace zav {
namespace {

// A reduced decode: the rows in flight, the JPEG decoder's reduced picture, the downscaler.
constexpr std::uint64_t kReducedDecodeBytes = std::uint64_t(48) << 20;

std::atomic<std::int64_t> g_whole_decode_pixels{kWholeDecodePixels};

}  // namespace

std::int64_t set_whole_decode_pixels_for_test(std::int64_t pixels) { return g_whole_decode_pixels.exchange(pixels); }

std::optional<ThumbSource> video_thumb_source(const LibraryItem& item) {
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
    ThumbSource s;
    s.rgb = bgra_to_rgb(picture);
    s.w = picture.w;
    s.h = picture.h;
    s.ms = static_cast<std::int64_t>((*reader)->duration_ms());
    return s;
}

std::optional<ThumbSource> image_thumb_source(const LibraryItem& item) {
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
    const bool whole = pixels <= g_whole_decode_pixels.load();
    BudgetShare decoding(bytes->size() + (whole ? static_cast<std::uint64_t>(pixels) * 7 : kReducedDecodeBytes));
    const ThumbSize fit = thumb_fit(size->w, size->h);
    ThumbSource s;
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
        return s.rgb.empty() ? std::nullopt : std::optional<ThumbSource>(std::move(s));
    }
    AreaDownscaler scaler(fit.w, fit.h);
    if (!decode_reduced(*bytes, ext, fit.w, fit.h, scaler)) return std::nullopt;
    s.rgb = scaler.finish();
    s.w = scaler.out_w();
    s.h = scaler.out_h();
    return s.rgb.empty() ? std::nullopt : std::optional<ThumbSource>(std::move(s));
}

}  // namespace zav
