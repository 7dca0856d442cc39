#pragma once
// Pinned shots: a picture of a shot in a borderless window above all others, at the place the
// shot was taken (off screen in test mode). Each pin runs on a thread of its own and keeps its
// own reference to the image, so it outlives the bar, the current shot and the other pins.
#include "capture/captured_image.h"
#include "util/result.h"

namespace zav {

// Shows a pinned window for the image and runs it on the calling thread until the user closes
// it (Esc, right click, double click or the close box). A window that cannot be made (no
// display, a bad image) simply does not appear. While it is shown it counts in open_pins()
// and last_pin() (capture/pin_model.h). Any thread; blocks for the pin's whole life.
void create_pin_window(ImagePtr image);

// Starts a thread that runs create_pin_window for the image and returns at once. Fails only
// when the thread cannot be started, with the system's text. Any thread.
Status spawn_pin(ImagePtr image);

}  // namespace zav
