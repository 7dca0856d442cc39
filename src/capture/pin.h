#pragma once
// Pinned shots: a picture of a shot in a borderless window above all others, at the place the
// shot was taken (off screen in test mode). Each pin runs on a thread of its own and keeps its
// own reference to the image, so it outlives the bar, the current shot and the other pins.
#include "base/captured_image.h"
#include "base/result.h"
#include "capture/pin_model.h"
#include "platform/pin.h"

namespace zav {

// A pinned window's handler that answers the window's questions from its PinModel; what
// happens when it is shown and on Ctrl+C is the subclass's. Used on the pin's thread.
class PinModelHandler : public platform::PinHandler {
public:
    PinModelHandler(int w, int h, float scale) : m_model(w, h, scale) {}
    bool poll(const Rect& window, std::optional<Point> pointer) override {
        return m_model.update_hover(window, pointer);
    }
    bool close_box_shown() const override { return m_model.hover(); }
    int close_box_side() const override { return m_model.close_box_side(); }
    int glyph_height() const override { return m_model.glyph_height(); }
    bool in_close_box(const Rect& window, Point p) const override { return m_model.in_close_box(window, p); }
    Rect wheel(const Rect& window, int delta, Point p) override { return m_model.wheel(window, delta, p); }
    int poll_ms() const override { return kPinHoverPollMs; }

protected:
    PinModel m_model;
};

// Shows a pinned window for the image and runs it on the calling thread until the user closes
// it (Esc, right click, double click or the close box). A window that cannot be made (no
// display, a bad image) simply does not appear. While it is shown it counts in open_pins()
// and last_pin() (capture/pin_model.h). Any thread; blocks for the pin's whole life.
void create_pin_window(ImagePtr image);

// Starts a thread that runs create_pin_window for the image and returns at once. Fails only
// when the thread cannot be started, with the system's text. Any thread.
Status spawn_pin(ImagePtr image);

}  // namespace zav
