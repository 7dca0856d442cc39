#pragma once
// The folder dialog seam: lets the user choose a folder with the desktop's own dialog. Back
// end: platform/gtk/folder_dialog_gtk.cpp (GtkFileChooserNative in folder mode, shown by the
// main loop). Tests install a fake with set_folder_dialog.
#include <filesystem>
#include <optional>
#include <string_view>

namespace zav::platform {

class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    // Shows the dialog, modal to the window of owner_label when there is one, and blocks the
    // calling thread until the user closes it; the main loop keeps running meanwhile, so this
    // never waits on anything but the user. Answers the chosen local folder, or none when the
    // user cancelled, the dialog could not be shown, or the folder's path is not valid UTF-8
    // (it could not be stored in the settings as the folder it names). Any thread but the main
    // loop (there it answers none at once).
    virtual std::optional<std::filesystem::path> pick_folder(std::string_view owner_label) = 0;
};

// The process-wide back end: the one set by set_folder_dialog, else the desktop's.
FolderDialog& folder_dialog();
// Installs a replacement (tests); nullptr goes back to the desktop's.
void set_folder_dialog(FolderDialog* replacement);

}  // namespace zav::platform
