// The clipboard on GtkClipboard (CLIPBOARD selection). GTK is main-thread only, so each offer
// is posted to the main loop; the caller waits for it a bounded time. An offer that the main
// loop had not started when the wait ran out is cancelled, so a late run can never overwrite
// a newer offer.
#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "platform/clipboard.h"
#include "platform/framework.h"

namespace zav::platform {
namespace {

// The data one ownership of the selection serves; freed by GTK's clear callback. A form is
// made when a client asks for its target.
struct Offer {
    std::vector<std::pair<std::string, ClipboardForm>> forms;  // target name, maker
};

ClipboardForm fixed_form(std::string bytes) {
    return [shared = std::make_shared<const std::string>(std::move(bytes))] { return shared; };
}

void offer_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    auto* offer = static_cast<Offer*>(data);
    if (info >= offer->forms.size()) return;
    const auto& [target, make] = offer->forms[info];
    const auto bytes = make ? make() : nullptr;
    // Left unset, the request is refused: the client sees no data rather than a wrong form.
    if (!bytes || bytes->size() > static_cast<std::size_t>(G_MAXINT)) return;
    gtk_selection_data_set(selection, gdk_atom_intern(target.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar*>(bytes->data()), static_cast<gint>(bytes->size()));
}

void offer_clear(GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

// Main thread: takes ownership of the selection with the offer's forms, in order.
ClipboardResult own_clipboard(std::unique_ptr<Offer> offer) {
    if (!gdk_display_get_default()) return std::unexpected(ClipboardFault{ClipboardFault::Kind::Busy, "", 0});
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    std::vector<GtkTargetEntry> targets;
    for (std::size_t i = 0; i < offer->forms.size(); ++i)
        targets.push_back({const_cast<gchar*>(offer->forms[i].first.c_str()), 0, static_cast<guint>(i)});
    Offer* raw = offer.get();
    if (!gtk_clipboard_set_with_data(cb, targets.data(), static_cast<guint>(targets.size()), offer_get, offer_clear, raw))
        return std::unexpected(
            ClipboardFault{ClipboardFault::Kind::Rejected, "gtk_clipboard_set_with_data failed with error: the X server did not give the CLIPBOARD selection to the program", 0});
    offer.release();  // GTK owns it now and frees it through offer_clear
    // A clipboard manager may keep every form once the program ends.
    gtk_clipboard_set_can_store(cb, targets.data(), static_cast<gint>(targets.size()));
    return {};
}

ClipboardResult run_on_main(std::unique_ptr<Offer> offer, std::chrono::milliseconds wait) {
    Framework* fw = framework();
    if (!fw) return std::unexpected(ClipboardFault{ClipboardFault::Kind::Busy, "", 0});
    if (fw->on_main_thread()) return own_clipboard(std::move(offer));

    enum : int { kPending, kStarted, kCancelled };
    struct Shared {
        std::atomic<int> state{kPending};
        std::promise<ClipboardResult> done;
        std::unique_ptr<Offer> offer;
    };
    auto shared = std::make_shared<Shared>();
    shared->offer = std::move(offer);
    auto result = shared->done.get_future();
    fw->post([shared] {
        int expected = kPending;
        if (!shared->state.compare_exchange_strong(expected, kStarted)) return;
        shared->done.set_value(own_clipboard(std::move(shared->offer)));
    });
    if (result.wait_for(wait) == std::future_status::ready) return result.get();
    int expected = kPending;
    if (shared->state.compare_exchange_strong(expected, kCancelled))
        return std::unexpected(ClipboardFault{ClipboardFault::Kind::Busy, "", 0});
    // The main loop started it just now: its answer comes at once.
    return result.get();
}

std::string file_uri(const std::filesystem::path& p) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

class GtkClipboardBackend : public Clipboard {
public:
    ClipboardResult set_image(ClipboardForm png, ClipboardForm bmp, std::chrono::milliseconds wait) override {
        auto offer = std::make_unique<Offer>();
        offer->forms.emplace_back("image/png", std::move(png));
        offer->forms.emplace_back("image/bmp", std::move(bmp));
        return run_on_main(std::move(offer), wait);
    }

    ClipboardResult set_files(std::vector<std::filesystem::path> paths, bool cut, std::chrono::milliseconds wait) override {
        std::string gnome = cut ? "cut" : "copy";
        std::string list;
        for (const auto& p : paths) {
            const std::string uri = file_uri(std::filesystem::absolute(p));
            if (uri.empty()) continue;
            gnome += "\n" + uri;
            list += uri + "\r\n";
        }
        auto offer = std::make_unique<Offer>();
        offer->forms.emplace_back("x-special/gnome-copied-files", fixed_form(std::move(gnome)));
        offer->forms.emplace_back("text/uri-list", fixed_form(std::move(list)));
        return run_on_main(std::move(offer), wait);
    }
};

std::mutex g_clipboard_mutex;
Clipboard* g_replacement = nullptr;

}  // namespace

Clipboard& clipboard() {
    static GtkClipboardBackend desktop;
    std::lock_guard lock(g_clipboard_mutex);
    return g_replacement ? *g_replacement : desktop;
}

void set_clipboard(Clipboard* replacement) {
    std::lock_guard lock(g_clipboard_mutex);
    g_replacement = replacement;
}

}  // namespace zav::platform
