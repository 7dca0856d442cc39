/*
 * Routes a button press by the mode of the stored bar state, then by the name of the act. The mode
 * comes from a copy of the state, and the video or shot is fetched afterwards in a separate step,
 * so it may be gone by then; that counts as success with nothing done. A failed step returns
 * before the bar is touched, so the bar keeps showing its former state.
 */
#include "capture/bar_act.h"

#include <string>

#include "base/log.h"
#include "capture/bar_state.h"
#include "capture/pin.h"
#include "capture/rec_bar_state.h"
#include "capture/shot_state.h"
#include "library/capture_files.h"
#include "library/clipboard.h"
#include "library/editor_window.h"
#include "library/file_shell.h"
#include "library/items.h"
#include "record/last_video.h"
#include "record/recording_control.h"
#include "shell/recycle_bin.h"

namespace zav {
namespace {

// A null state, or a mode that is missing or not a string, gives an empty text, which bar_act
// sends to the shot branch unless the act is close.
std::string mode_of(const Json& state) {
    if (!state.is_object()) return {};
    auto it = state.find("mode");
    return it != state.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void recording_act(std::string_view act) {
    if (act == "stop") {
        (void)stop_current_recording();
    } else if (act == "pause" || act == "resume") {
        auto recording = act == "pause" ? pause_current_recording() : resume_current_recording();
        // A failed pause or resume ends here: no new state is sent, and bar_act still answers
        // success.
        if (recording) send_current_rec_bar_state();
    }
}

Status video_act(platform::Framework& fw, std::string_view act) {
    const auto video = last_video();
    if (!video) return {};
    if (act == "open") {
        open_with_shell(video->path);
        hide_bar(fw);
    } else if (act == "folder") {
        reveal_in_folder(video->path);
        hide_bar(fw);
    } else if (act == "copy") {
        if (auto done = copy_file_to_clipboard(video->path); !done) return done;
        mark_bar_state(fw, "copied");
    } else if (act == "discard") {
        if (auto done = move_to_recycle_bin(video->path); !done) return done;
        // Reached only once the file is in the recycle bin, so a failed move leaves the library
        // entry in place.
        db_delete_item(video->id);
        (void)emit_lib_del(fw, video->id);
        hide_bar(fw);
    }
    return {};
}

Status save_act(platform::Framework& fw, const ImagePtr& image) {
    const ShotSave save = save_shot_once(image, [](const CapturedImage& img) { return save_shot(img); });
    if (!save.result) {
        log_error("luu anh loi: " + save.result.error());
        return fail(save.result.error());
    }
    // Only the save that ran announces the file; a shared one was announced by its owner.
    if (save.ran) (void)emit_lib_add(fw, *save.result);
    if (save.stored) mark_bar_state(fw, "saved");
    return {};
}

Status shot_act(platform::Framework& fw, std::string_view act) {
    const auto shot = current_shot();
    if (!shot) return {};
    const ImagePtr& image = shot->image;
    if (act == "pin") {
        if (auto done = spawn_pin(image); !done) return done;
        hide_bar(fw);
    } else if (act == "copy") {
        if (auto done = copy_image_to_clipboard(image); !done) {
            log_error("sao chep anh loi: " + done.error());
            return done;
        }
        mark_bar_state(fw, "copied");
    } else if (act == "save") {
        return save_act(fw, image);
    } else if (act == "draw") {
        if (auto done = open_editor(fw, image, shot->item); !done) return done;
        hide_bar(fw);
    } else if (act == "folder") {
        // Without an item there is no path to reveal, so the act succeeds and does nothing.
        if (shot->item) reveal_in_folder(shot->item->path);
    } else if (act == "discard") {
        // The local shot still supplies the item after the slot is emptied; for a shot without an
        // item only the bar is left to hide.
        clear_current_shot();
        if (shot->item) {
            if (auto done = move_to_recycle_bin(shot->item->path); !done) return done;
            db_delete_item(shot->item->id);
            (void)emit_lib_del(fw, shot->item->id);
        }
        hide_bar(fw);
    }
    return {};
}

}  // namespace

Status bar_act(platform::Framework& fw, std::string_view act) {
    const std::string mode = mode_of(bar_state_clone());
    // Tested before close, so during a recording close reaches recording_act, matches nothing
    // there and leaves the bar up.
    if (mode == "rec") {
        recording_act(act);
        return {};
    }
    if (act == "close") {
        hide_bar(fw);
        return {};
    }
    if (mode == "video") return video_act(fw, act);
    return shot_act(fw, act);
}

}  // namespace zav
