#pragma once
// The capture flow's process-wide shot state: `current_shot` (the last shot's image and, once
// saved, its library item), `last_capture_rect` (the screen area the bar is placed beside), and
// the one save a shot may have.
//
// A shot is saved at most once: the capture flow's automatic save and the bar's "save" (or two
// bar saves at once) go through save_shot_once, which runs the encoder for the first caller and
// makes every later caller wait for that run and share its result.
//
// Threads: every function may be called from any thread (capture thread, command tasks). The
// slot's mutex is held only for its own short step, never across a save, an event or a file
// operation; save_shot_once waits on a condition variable, which releases it.
#include <functional>
#include <optional>

#include "base/captured_image.h"
#include "base/rect.h"
#include "base/result.h"
#include "library/items.h"

namespace zav {

// A copy of what `current_shot` holds.
struct ShotSnapshot {
    ImagePtr image;
    std::optional<LibraryItem> item;  // none while the shot is not saved
};

// The slot's content, or none when it is empty.
std::optional<ShotSnapshot> current_shot();

// Replaces the slot's content by a new shot without an item. Files and rows of the shot it
// drops are not touched.
void set_current_shot(ImagePtr image);

// Empties the slot (the bar's "discard").
void clear_current_shot();

// True when the slot holds exactly this image.
bool current_shot_holds(const ImagePtr& image);

// The area of the last shot or recording; all zero before the first.
Rect last_capture_rect();
void set_last_capture_rect(const Rect& rect);

using ShotSaver = std::function<Result<LibraryItem>(const CapturedImage&)>;

struct ShotSave {
    Result<LibraryItem> result;
    bool ran = false;     // this call ran the save; false: it shared one that ran or had run
    bool stored = false;  // on success: the item is the current shot's item
};

// Saves the image once. When the slot holds the image and it is saved already, answers its item
// at once; when a save of it is running, waits for that save and answers its result. Otherwise
// runs saver (a failed earlier save is tried again) and, on success, stores the item in the slot
// when the slot still holds the image, in the same step that ends the save. An image that is no
// longer current is saved without sharing. saver may throw: the exception becomes a failure.
ShotSave save_shot_once(const ImagePtr& image, const ShotSaver& saver);

// Tests only: empties the slot and zeroes the rectangle.
void reset_shot_state_for_test();

}  // namespace zav
