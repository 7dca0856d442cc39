/*
 * Turns pixels, given or loaded by item kind, into a JPEG that is checked, fitted, downscaled,
 * encoded, written and then recorded. A failed step before recording ends the call with none. The
 * row is updated last, after the file is in place.
 */
#include "library/thumb.h"

#include "base/atomic_file.h"
#include "library/area_downscaler.h"
#include "library/image_codec.h"
#include "library/thumb_source.h"
#include "shell/database.h"

namespace zav {
namespace {

// Best effort: without a database or statement nothing is recorded, and the caller still returns
// its bytes.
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

std::optional<std::string> make_thumbnail(const LibraryItem& item, std::optional<RgbPixels> pixels) {
    ThumbSource source;
    RgbPixels view;
    if (pixels) {
        view = *pixels;
        source.ms = item.ms;
    } else {
        auto made = item.kind == "video" ? video_thumb_source(item) : image_thumb_source(item);
        if (!made) return std::nullopt;
        source = std::move(*made);
        // The view borrows source.rgb, so source must stay alive and unchanged until the downscale
        // is done.
        view = {source.rgb, source.w, source.h};
    }
    // Multiplying as size_t avoids int overflow; a 2 x 2 view needs exactly 12 bytes.
    if (view.w < 1 || view.h < 1 ||
        view.rgb.size() != static_cast<std::size_t>(view.w) * static_cast<std::size_t>(view.h) * 3)
        return std::nullopt;
    const ThumbSize size = thumb_fit(view.w, view.h);
    const auto small = downscale_area(view.rgb, view.w, view.h, size.w, size.h);
    if (small.empty()) return std::nullopt;
    auto bytes = encode_jpeg_rgb(small.data(), size.w, size.h, kThumbQuality);
    if (!bytes) return std::nullopt;
    // A temporary name of its own, so that two workers making the same thumbnail never mix
    // their bytes. A thumbnail is a cache made again when unreadable, so it is not synced.
    if (!write_file_atomically(thumb_path(item.id), {}, *bytes, Durability::None)) return std::nullopt;
    // A 1920 x 1080 image arrives reduced to 480 x 270 but is recorded at full size; 0 means the
    // view is unreduced.
    record_thumbnail(item.id, source.full_w ? source.full_w : view.w, source.full_h ? source.full_h : view.h, source.ms);
    return std::move(*bytes);
}

}  // namespace zav
