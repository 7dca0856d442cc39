#include "library/library_commands.h"

#include <system_error>

#include "base/regular_file.h"
#include "base/test_mode.h"
#include "library/capture_files.h"
#include "library/clipboard.h"
#include "library/editor_window.h"
#include "library/file_shell.h"
#include "library/items.h"
#include "library/listing.h"
#include "platform/desktop_shell.h"
#include "platform/folder_dialog.h"
#include "shell/recycle_bin.h"
#include "shell/router.h"
#include "shell/settings.h"

namespace zav {
namespace {

// A library file is there only as a regular file under its own name: a link or a folder swapped
// in for it is treated as the file being gone, so nothing outside the library is served,
// copied or trashed through it.
bool still_a_library_file(const std::filesystem::path& path) { return is_regular_file_entry(path); }

Status forget_gone_item(platform::Framework& fw, std::int64_t id) {
    db_delete_item(id);
    (void)emit_lib_del(fw, id);
    return fail("gone");
}

// A picture that could not be read because its file went away (or was swapped) meanwhile is
// gone; any other failure is the decoder's own text.
Result<ImagePtr> load_library_picture(const std::filesystem::path& path, bool& gone) {
    auto picture = load_image_file(path);
    gone = !picture && !still_a_library_file(path);
    return picture;
}

}  // namespace

Status lib_act(platform::Framework& fw, std::int64_t id, std::string_view act) {
    auto item = db_get_item(id);
    if (!item) return fail("gone");
    const std::filesystem::path path = item->path;
    // Any act on a file that vanished outside the program takes it out of the library.
    if (!still_a_library_file(path)) return forget_gone_item(fw, id);
    const bool image = item->kind == "image";
    if (act == "open") {
        open_with_shell(path);
        return {};
    }
    if (act == "folder") {
        reveal_in_folder(path);
        return {};
    }
    if (act == "copy" || act == "draw") {
        if (!image) return act == "copy" ? copy_file_to_clipboard(path) : fail("act");
        bool gone = false;
        auto picture = load_library_picture(path, gone);
        if (gone) return forget_gone_item(fw, id);
        if (!picture) return fail(picture.error());
        if (act == "copy") return copy_image_to_clipboard(*picture);
        return open_editor(fw, *picture, *item);
    }
    if (act == "trash") {
        if (auto moved = move_to_recycle_bin(path); !moved) {
            // Another trash of the same item (or the user) may have taken it meanwhile.
            if (!still_a_library_file(path)) return forget_gone_item(fw, id);
            return moved;
        }
        db_delete_item(id);
        (void)emit_lib_del(fw, id);
        return {};
    }
    return fail("act");
}

void dir_open() {
    const std::filesystem::path folder = output_dir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (test_log("open-dir " + folder.string())) return;
    (void)platform::open_path(folder);
}

std::optional<std::string> dir_pick(platform::Framework& fw, std::string_view owner_label) {
    std::optional<std::filesystem::path> chosen;
    try {
        chosen = platform::folder_dialog().pick_folder(owner_label);
    } catch (...) {
        // A dialog that failed abnormally counts as nothing chosen.
        chosen.reset();
    }
    if (!chosen || chosen->empty()) return std::nullopt;
    std::string path = chosen->string();
    try {
        (void)apply_settings(fw, Json{{"app", {{"dir", path}}}});
    } catch (...) {
        // Storing the setting reports its own failures; the choice is still answered.
    }
    return path;
}

void register_library_commands() {
    set_command_body("lib_list", [](platform::Framework&, const CommandCall&) -> CommandResult {
        auto items = list_library();
        if (!items) return fail(items.error());
        return CommandValue{JsonText{library_json(*items)}};
    });
    set_command_body("lib_act", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        if (auto done = lib_act(fw, call.args.i64("id"), call.args.text("act")); !done) return fail(done.error());
        return CommandValue{Json(nullptr)};
    });
    set_command_body("dir_open", [](platform::Framework&, const CommandCall&) -> CommandResult {
        dir_open();
        return CommandValue{Json(nullptr)};
    });
    set_command_body("dir_pick", [](platform::Framework& fw, const CommandCall& call) -> CommandResult {
        auto path = dir_pick(fw, call.window_label);
        return CommandValue{path ? Json(*path) : Json(nullptr)};
    });
}

}  // namespace zav
