// save_shot: the one road from a captured image to a saved library item.
#include <system_error>

#include "library/capture_files.h"
#include "shell/settings.h"

namespace zav {

Result<LibraryItem> save_shot(const CapturedImage& image) {
    const std::string_view ext = shot_extension(app_text("format"));
    auto path = output_file_path("", ext);
    if (!path) return fail(path.error());
    auto remove_reservation = [&] {
        std::error_code ec;
        std::filesystem::remove(*path, ec);
    };
    auto bytes = encode_image(image, ext);
    if (!bytes) {
        remove_reservation();
        return fail(bytes.error());
    }
    if (auto written = write_file_atomically(*path, *bytes); !written) {
        remove_reservation();
        return fail(written.error());
    }
    auto item = db_upsert_item(*path, "image", image.w, image.h, 0);
    if (!item) return fail(item.error());
    return item;
}

}  // namespace zav
