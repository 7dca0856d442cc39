#pragma once
// Pixels between the native side and the editor page, as raw bytes in both directions.
//
// `ed_load` answers: width and height as unsigned 32-bit little-endian numbers, then the
// pixels in red, green, blue, alpha 255 order, rows top-down, nothing after them.
// `ed_export` takes: the body of width x height x 4 bytes in red, green, blue, alpha order (the
// alpha byte is replaced by 255) and the headers "x-w", "x-h" (decimal) and "x-act" ("copy",
// "over" or "new"). Its errors: "body", "size", "act", "gone", or the text of the clipboard,
// the encoder, the file system or the database.
//
// Threads: command tasks (any thread but the main loop: the clipboard copy and file work block).
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/captured_image.h"
#include "base/json.h"
#include "base/result.h"
#include "library/items.h"
#include "platform/framework.h"

namespace zav {

// The ed_load answer for an image, built in one allocation of its exact size. Pure.
std::string editor_pixel_bytes(const CapturedImage& image);

// `ed_load` for the window of that label; "gone" when it has no session.
Result<std::string> editor_load(std::string_view label);

// Reads a size header: a signed 32-bit decimal number with an optional leading sign and
// digits only. A value with a byte that is neither visible ASCII, space nor tab, an empty
// value, a lone sign, any other character or an overflow gives 0. Pure.
std::int32_t parse_size_header(std::string_view value);

// `ed_export` for the window of that label. raw_body tells whether the request carried raw
// bytes. Answers null for "copy" and the saved item's JSON for "over" and "new"; after a save
// the caller's session, when it has one, is bound to the saved file and "lib-add" goes to every
// page. Only "over" needs a session ("gone" without one or without its library item).
Result<Json> editor_export(platform::Framework& fw, std::string_view label, bool raw_body, std::string_view body,
                           const std::map<std::string, std::string>& headers);

// Overwrites the image file at path with the image, encoded by the path's extension (jpg/jpeg:
// JPEG, webp: WebP, else PNG), through "<name>.zavshot-tmp" beside it renamed over the path,
// so the old file stays whole until the new one is complete; then refreshes its library row
// and its thumbnail.
// Answers the new item, the encoder's text, the file system's text (the temporary file is
// removed) or the database's text (the file has been replaced then).
Result<LibraryItem> save_export(const CapturedImage& image, const std::filesystem::path& path);

}  // namespace zav
