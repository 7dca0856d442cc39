#include "library/editor_transfer.h"

#include <cstring>
#include <limits>
#include <span>

#include "base/atomic_file.h"
#include "base/error_text.h"
#include "library/capture_files.h"
#include "library/clipboard.h"
#include "library/editor_sessions.h"
#include "library/thumb.h"

namespace zav {
namespace {

void put_u32le(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

bool header_byte_ok(unsigned char c) { return (c >= 0x20 && c <= 0x7e) || c == '\t'; }

std::string_view header(const std::map<std::string, std::string>& headers, const std::string& name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string_view() : std::string_view(it->second);
}

std::string lower_ascii(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string editor_pixel_bytes(const CapturedImage& image) {
    const std::size_t n = image.pixels.size() / 4 * 4;
    const std::uint8_t* src = image.pixels.data();
    // One allocation of the final size, then one pass over the pixels.
    std::string out(8 + n, '\0');
    char* p = out.data();
    put_u32le(p, static_cast<std::uint32_t>(image.w));
    put_u32le(p + 4, static_cast<std::uint32_t>(image.h));
    swap_red_blue_opaque(src, p + 8, n);
    return out;
}

Result<std::string> editor_load(std::string_view label) {
    auto session = find_editor_session(label);
    if (!session || !session->image) return fail("gone");
    // The session copy holds its own reference, so the pixels stay valid without the lock.
    return editor_pixel_bytes(*session->image);
}

std::int32_t parse_size_header(std::string_view value) {
    for (unsigned char c : value)
        if (!header_byte_ok(c)) return 0;
    std::size_t i = 0;
    bool negative = false;
    if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
        negative = value[0] == '-';
        i = 1;
    }
    if (i == value.size()) return 0;
    std::int64_t magnitude = 0;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c < '0' || c > '9') return 0;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return 0;
    }
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(v);
}

Result<Json> editor_export(platform::Framework& fw, std::string_view label, bool raw_body, std::string_view body,
                           const std::map<std::string, std::string>& headers) {
    const std::int32_t w = parse_size_header(header(headers, "x-w"));
    const std::int32_t h = parse_size_header(header(headers, "x-h"));
    if (!raw_body) return fail("body");
    if (w <= 0 || h <= 0) return fail("size");
    // Both factors are below 2^31, so the product of the three fits an unsigned 64-bit number.
    const std::uint64_t expected = std::uint64_t(w) * std::uint64_t(h) * 4;
    if (std::uint64_t(body.size()) != expected) return fail("size");
    // A picture too large to hold is refused before its body is copied.
    if (auto fits = image_byte_size(w, h); !fits) return fail(fits.error());

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    auto image = make_image(0, 0, w, h, bgra_to_rgba(std::span(bytes, body.size())));
    if (!image) return fail(image.error());
    const std::optional<LibraryItem> item = editor_session_item(label);

    const std::string_view act = header(headers, "x-act");
    if (act == "copy") {
        if (auto copied = copy_image_to_clipboard(*image); !copied) return fail(copied.error());
        return Json(nullptr);
    }
    if (act != "over" && act != "new") return fail("act");
    if (act == "over" && !item) return fail("gone");
    auto saved = act == "over" ? save_export(**image, item->path) : save_shot(**image);
    if (!saved) return fail(saved.error());
    // From now on the editor belongs to the saved file: a later "over" overwrites it.
    replace_editor_item(label, *saved);
    (void)emit_lib_add(fw, *saved);
    return item_info_json(*saved);
}

Result<LibraryItem> save_export(const CapturedImage& image, const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    ext = lower_ascii(std::move(ext));
    std::filesystem::path tmp = path;
    tmp.replace_extension("zavshot-tmp");
    // A file that already carries that extension would be truncated in place; write beside it.
    if (tmp == path) tmp += ".zavshot-tmp";

    auto encoded = encode_image(image, ext);
    if (!encoded) return fail(encoded.error());
    // The file is synced before the rename; the folder is not, a lost rename leaves the old file.
    if (auto written = write_file_atomically(path, tmp, *encoded, Durability::File); !written)
        return fail(path_error(written.error().file, written.error().err));
    auto item = db_upsert_item(path, "image", image.w, image.h, 0);
    if (!item) return fail(item.error());
    // The thumbnail comes from the pixels just written; without it the library makes one on
    // demand, so its failure is not the export's.
    const std::vector<std::uint8_t> rgb = bgra_to_rgb(image);
    (void)make_thumbnail(*item, RgbPixels{rgb, image.w, image.h});
    return item;
}

}  // namespace zav
