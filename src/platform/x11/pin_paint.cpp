#include "platform/x11/pin_paint.h"

#include <cairo/cairo-xlib.h>
#include <pango/pangocairo.h>

namespace zav::platform::x11 {

namespace {

// The overlays' accent colour, RGB(239, 68, 68).
constexpr double kAccentR = 239 / 255.0, kAccentG = 68 / 255.0, kAccentB = 68 / 255.0;

void paint_close_box(cairo_t* cr, int width, const PinHandler& handler) {
    const int b = handler.close_box_side();
    if (b <= 0) return;
    cairo_set_source_rgb(cr, kAccentR, kAccentG, kAccentB);
    cairo_rectangle(cr, width - b, 0, b, b);
    cairo_fill(cr);

    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Segoe UI,sans-serif");
    pango_font_description_set_weight(font, PANGO_WEIGHT_SEMIBOLD);
    pango_font_description_set_absolute_size(font, double(handler.glyph_height()) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "\u2715", -1);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, width - b + (b - tw) / 2.0, (b - th) / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

}  // namespace

PinPainter::PinPainter(Display* display, Window window, Visual* visual, const PinPicture& picture)
    : m_picture_w(picture.width), m_picture_h(picture.height) {
    // Cairo's RGB24 is one native-endian 32-bit word per pixel with the top byte unused, which
    // on a little-endian machine is exactly the picture's blue, green, red, alpha bytes. Cairo
    // only reads a source surface, so wrapping the shared bytes is safe.
    m_picture = cairo_image_surface_create_for_data(const_cast<unsigned char*>(picture.bgra),
                                                    CAIRO_FORMAT_RGB24, picture.width,
                                                    picture.height, picture.width * 4);
    m_target = cairo_xlib_surface_create(display, window, visual, 1, 1);
}

PinPainter::~PinPainter() {
    if (m_target) cairo_surface_destroy(m_target);
    if (m_picture) cairo_surface_destroy(m_picture);
}

bool PinPainter::ok() const {
    return m_picture && m_target && cairo_surface_status(m_picture) == CAIRO_STATUS_SUCCESS &&
           cairo_surface_status(m_target) == CAIRO_STATUS_SUCCESS;
}

void PinPainter::paint(int width, int height, const PinHandler& handler) {
    if (!ok() || width <= 0 || height <= 0) return;
    if (width != m_target_w || height != m_target_h) {
        cairo_xlib_surface_set_size(m_target, width, height);
        m_target_w = width;
        m_target_h = height;
    }
    cairo_t* cr = cairo_create(m_target);
    // Drawing into a group and painting it once keeps a repaint from flickering.
    cairo_push_group(cr);

    cairo_save(cr);
    cairo_scale(cr, double(width) / m_picture_w, double(height) / m_picture_h);
    cairo_set_source_surface(cr, m_picture, 0, 0);
    cairo_pattern_t* source = cairo_get_source(cr);
    const bool unscaled = width == m_picture_w && height == m_picture_h;
    cairo_pattern_set_filter(source, unscaled ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);

    cairo_set_source_rgb(cr, kAccentR, kAccentG, kAccentB);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, 0.5, 0.5, width - 1.0, height - 1.0);
    cairo_stroke(cr);

    if (handler.close_box_shown()) paint_close_box(cr, width, handler);

    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m_target);
}

}  // namespace zav::platform::x11
