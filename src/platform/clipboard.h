#pragma once
// The clipboard seam: hands finished clipboard contents to the desktop's CLIPBOARD selection.
// Back end: platform/gtk/clipboard_gtk.cpp (GtkClipboard on the main loop, kept storable so a
// clipboard manager can keep the contents after the program ends). Tests install a fake with
// set_clipboard.
//
// Threads: any thread. Off the main thread a call posts its work to the main loop and waits at
// most `wait` for it (an offer the loop had not started by then is dropped, never run late);
// on the main thread it runs at once.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zav::platform {

// Why the clipboard did not take an offer.
struct ClipboardFault {
    enum class Kind {
        Busy,      // the main loop did not take the offer in time (or there is no display)
        Rejected,  // the toolkit refused to own the selection
    };
    Kind kind = Kind::Busy;
    std::string detail;  // for Rejected: the failed call and the toolkit's or X server's cause
    int code = 0;        // the toolkit's code, 0 when it has none
};
using ClipboardResult = std::expected<void, ClipboardFault>;

// One form of the clipboard's contents, made when a client first asks for it (on the main
// thread, so it must be quick); null when it cannot be made. Big forms are never built for a
// clipboard that nobody reads.
using ClipboardForm = std::function<std::shared_ptr<const std::string>()>;

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard with one image offered in two forms, in this order of targets:
    // "image/png" (png: a complete PNG file) and "image/bmp" (bmp: a complete BMP file).
    virtual ClipboardResult set_image(ClipboardForm png, ClipboardForm bmp, std::chrono::milliseconds wait) = 0;
    // Replaces the clipboard with files, offered as "x-special/gnome-copied-files" ("copy" or
    // "cut" then one file URI a line) and "text/uri-list".
    virtual ClipboardResult set_files(std::vector<std::filesystem::path> paths, bool cut,
                                      std::chrono::milliseconds wait) = 0;
};

// The process-wide back end: the one set by set_clipboard, else the desktop's.
Clipboard& clipboard();
// Installs a replacement (tests); nullptr goes back to the desktop's.
void set_clipboard(Clipboard* replacement);

}  // namespace zav::platform
