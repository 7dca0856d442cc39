// The folder dialog on GtkFileChooserNative in folder mode. GTK is main-thread only, so the
// waiting thread posts the dialog to the main loop and blocks on a future that the dialog's
// response fulfils; the main loop itself never waits. When the loop drops the posted function
// (the program is ending) or the dialog cannot be made, the promise breaks or is fulfilled with
// none, so the waiting thread always wakes.
#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "platform/folder_dialog.h"
#include "platform/framework.h"
#include "platform/gtk/web_window.h"

namespace zav::platform {
namespace {

using Answer = std::optional<std::filesystem::path>;

// Lives from the dialog's show to its response; freed by the response handler.
struct Pending {
    std::shared_ptr<std::promise<Answer>> done;
    GtkFileChooserNative* dialog = nullptr;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    Answer answer;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            if (name[0] != '\0' && g_utf8_validate(name, -1, nullptr)) answer = std::filesystem::path(name);
            g_free(name);
        }
    }
    pending->done->set_value(std::move(answer));
    g_object_unref(pending->dialog);
}

// Main thread: the owner window of a label, when it is one of the program's GTK windows.
GtkWindow* owner_window(const std::string& label) {
    if (label.empty()) return nullptr;
    Framework* fw = framework();
    if (!fw) return nullptr;
    auto win = std::dynamic_pointer_cast<gtk::WebWindow>(fw->window(label));
    return win ? win->gtk_window() : nullptr;
}

// Main thread: shows the dialog; the answer comes through on_response.
void show_dialog(const std::shared_ptr<std::promise<Answer>>& done, const std::string& owner) {
    if (!gdk_display_get_default()) {
        done->set_value(std::nullopt);
        return;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, owner_window(owner),
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    if (!dialog) {
        done->set_value(std::nullopt);
        return;
    }
    // Only folders on the local file system can hold capture files.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* pending = new Pending{done, dialog};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

class GtkFolderDialog : public FolderDialog {
public:
    Answer pick_folder(std::string_view owner_label) override {
        Framework* fw = framework();
        if (!fw || fw->on_main_thread()) return std::nullopt;
        auto done = std::make_shared<std::promise<Answer>>();
        auto answer = done->get_future();
        // Only the posted function holds the promise: if the loop drops it unrun, the promise
        // breaks and the wait below ends.
        fw->post([done = std::move(done), owner = std::string(owner_label)]() mutable {
            show_dialog(done, owner);
        });
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    }
};

std::mutex g_dialog_mutex;
FolderDialog* g_replacement = nullptr;

}  // namespace

FolderDialog& folder_dialog() {
    static GtkFolderDialog desktop;
    std::lock_guard lock(g_dialog_mutex);
    return g_replacement ? *g_replacement : desktop;
}

void set_folder_dialog(FolderDialog* replacement) {
    std::lock_guard lock(g_dialog_mutex);
    g_replacement = replacement;
}

}  // namespace zav::platform
