#pragma once
// Painting of a pinned window with cairo: the picture stretched over the whole window, a
// 1-pixel accent frame and, while hovered, the close box with its glyph. Pin thread only.
#include "platform/pin.h"
#include "platform/x11/x11_headers.h"

#include <cairo/cairo.h>

namespace zav::platform::x11 {

class PinPainter {
public:
    // Wraps the picture's bytes without copying them; they must outlive the painter.
    PinPainter(Display* display, Window window, Visual* visual, const PinPicture& picture);
    ~PinPainter();
    PinPainter(const PinPainter&) = delete;
    PinPainter& operator=(const PinPainter&) = delete;

    // False when a cairo surface could not be made; such a painter paints nothing.
    bool ok() const;

    // Paints the whole window at its current size; drawing failures are ignored.
    void paint(int width, int height, const PinHandler& handler);

private:
    cairo_surface_t* m_picture = nullptr;
    cairo_surface_t* m_target = nullptr;
    int m_picture_w, m_picture_h;
    int m_target_w = 0, m_target_h = 0;
};

}  // namespace zav::platform::x11
