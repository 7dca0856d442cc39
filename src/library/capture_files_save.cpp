// save_shot: the one road from a captured image to a saved library item.
#include <system_error>

#include "library/capture_files.h"
#include "library/thumb.h"
#include "shell/settings.h"

namespace zav {

Result<LibraryItem> save_shot(const CapturedImage& image) { return save_shot(image, nullptr); }

Result<LibraryItem> save_shot(const CapturedImage& image, SharedPng* png) {
    const std::string_view ext = shot_extension(app_text("format"));
    auto path = output_file_path("", ext);
    if (!path) return fail(path.error());
    auto remove_reservation = [&] {
        std::error_code ec;
        std::filesystem::remove(*path, ec);
    };
    std::shared_ptr<const std::string> bytes;
    if (png && ext == "png" && png->image().get() == &image) {
        auto shared = png->get();
        if (!shared) {
            remove_reservation();
            return fail(shared.error());
        }
        bytes = std::move(*shared);
    } else {
        auto encoded = encode_image(image, ext);
        if (!encoded) {
            remove_reservation();
            return fail(encoded.error());
        }
        bytes = std::make_shared<const std::string>(std::move(*encoded));
    }
    if (auto written = write_capture_file(*path, *bytes); !written) {
        remove_reservation();
        return fail(written.error());
    }
    auto item = db_upsert_item(*path, "image", image.w, image.h, 0);
    if (!item) return fail(item.error());
    // The library grid asks for the thumbnail at once; making it from the pixels in hand saves
    // decoding the file again. A failure only means it is made on demand later.
    const auto rgb = bgra_to_rgb(image);
    (void)make_thumbnail(*item, RgbPixels{rgb, image.w, image.h});
    return item;
}

}  // namespace zav
