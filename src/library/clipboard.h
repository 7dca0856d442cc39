#pragma once
// The image clipboard: one captured image offered as PNG and as a bottom-up 32-bit bitmap
// (a BITMAPV5HEADER block), built by the program's own code, with the retry policy and the
// error texts that callers show unchanged. Both forms are made only when a client asks for
// them, from the shared picture; a shot's PNG is the one its save wrote.
//
// Threads: any thread but the main loop (copy blocks until the main loop has taken the offer or
// the attempts are used up, about a second at worst). The byte builders are pure.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/captured_image.h"
#include "base/result.h"
#include "library/capture_files.h"
#include "platform/clipboard.h"

namespace zav {

inline constexpr std::string_view kClipBusyText =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view kClipConvertText =
    "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
    "appropriate format.";
inline constexpr std::string_view kClipUnknownPrefix = "Unknown error while interacting with the clipboard: ";

inline constexpr int kClipAttempts = 8;
inline constexpr std::chrono::milliseconds kClipRetryWait{60};
// How long one attempt waits for the main loop to take the offer.
inline constexpr std::chrono::milliseconds kClipAttemptWait{100};

// For every whole group of 4 bytes swaps the first and third and sets the fourth to 255; a
// trailing partial group is copied unchanged. The input is not modified.
std::vector<std::uint8_t> bgra_to_rgba(std::span<const std::uint8_t> bytes);

// The BITMAPV5HEADER (124 bytes, BI_BITFIELDS, positive height, sRGB) followed by the pixels
// in blue, green, red, alpha 255 order, bottom row first. rgba holds w * h * 4 bytes.
std::string build_dibv5(std::span<const std::uint8_t> rgba, int w, int h);
// A BMP file: the 14-byte file header, then the DIBV5 block.
std::string build_bmp_file(std::string_view dibv5);
// The same BMP file made straight from a picture's blue, green, red, alpha rows.
std::string build_bmp_of(const CapturedImage& image);

// The error text of a clipboard fault, in the program's fixed wording.
std::string clipboard_fault_text(const platform::ClipboardFault& fault);

// Puts the image on the clipboard. In test mode it only logs "clip-image <w>x<h>" to the test
// log. Otherwise up to kClipAttempts attempts, kClipRetryWait apart; the error of the last
// attempt is answered. The image is never changed; the shared form keeps it (and its PNG, when
// given) for as long as the clipboard offers it.
Status copy_image_to_clipboard(ImagePtr image, std::shared_ptr<SharedPng> png = nullptr);
// The same for an image the caller keeps: the clipboard takes a copy.
Status copy_image_to_clipboard(const CapturedImage& image);

// The same on a given clipboard, without the test-mode short cut (tests drive it with a fake).
Status copy_image_with(platform::Clipboard& clipboard, ImagePtr image, std::shared_ptr<SharedPng> png = nullptr,
                       std::chrono::milliseconds retry_wait = kClipRetryWait);
Status copy_image_with(platform::Clipboard& clipboard, const CapturedImage& image,
                       std::chrono::milliseconds retry_wait = kClipRetryWait);

}  // namespace zav
