#include "platform/x11/overlay_paint.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <mutex>
#include <string>

namespace zav::platform::x11 {
namespace {

constexpr const char* kFontFamily = "Segoe UI";

// One font map for the overlays' labels. Pango's default one is per thread, and every capture
// runs on a fresh thread that would look up and load the face again: milliseconds per picker.
// Font maps are not thread-safe, so every use of one holds the lock.
// Never destroyed: overlays may paint during the exit's static destruction.
struct Fonts {
    std::mutex mutex;
    PangoFontMap* map = pango_cairo_font_map_new();
};
Fonts& fonts() {
    static Fonts* kept = new Fonts;
    return *kept;
}

void set_rgb(cairo_t* cr, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// The caller holds fonts().mutex until the layout is freed.
PangoLayout* make_layout(cairo_t* cr, std::string_view text, int font_px, PangoWeight weight) {
    PangoContext* context = pango_font_map_create_context(fonts().map);
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_weight(desc, weight);
    pango_font_description_set_absolute_size(desc, double(std::max(font_px, 1)) * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    return layout;
}

// Draws text centred in box (both ways) in white.
void draw_centred_text(cairo_t* cr, std::string_view text, int font_px, PangoWeight weight, const Rect& box) {
    PangoLayout* layout = make_layout(cr, text, font_px, weight);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, double(box.left + (box.width() - tw) / 2), double(box.top + (box.height() - th) / 2));
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

void rounded_box(cairo_t* cr, const Rect& b, double corner) {
    const double r = std::min({corner / 2.0, b.width() / 2.0, b.height() / 2.0});
    const double l = b.left, t = b.top, rt = double(b.right), bt = double(b.bottom);
    cairo_new_sub_path(cr);
    cairo_arc(cr, rt - r, t + r, r, -G_PI / 2, 0);
    cairo_arc(cr, rt - r, bt - r, r, 0, G_PI / 2);
    cairo_arc(cr, l + r, bt - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, l + r, t + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

void draw_label(cairo_t* cr, const LabelLayout& label) {
    set_rgb(cr, kLabelRgb);
    rounded_box(cr, label.box, label.radius);
    cairo_fill(cr);
    draw_centred_text(cr, label.text, label.font_px, PANGO_WEIGHT_NORMAL, label.box);
}

// Copies the rows of r from src into dst (both w pixels wide).
void copy_rect(std::uint8_t* dst, const std::uint8_t* src, int w, const Rect& r) {
    const std::size_t stride = std::size_t(w) * 4, row = std::size_t(r.width()) * 4;
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(dst + std::size_t(y) * stride + std::size_t(r.left) * 4, src + std::size_t(y) * stride + std::size_t(r.left) * 4, row);
}

void fill_rect(std::uint8_t* dst, int w, const Rect& r, std::uint32_t rgb) {
    const std::uint32_t px = 0xFF000000u | rgb;
    for (int y = r.top; y < r.bottom; ++y) {
        auto* p = reinterpret_cast<std::uint32_t*>(dst + (std::size_t(y) * w + std::size_t(r.left)) * 4);
        std::fill(p, p + r.width(), px);
    }
}

}  // namespace

TextSize measure_label_text(std::string_view text, int font_px) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(surface);
    TextSize size;
    std::lock_guard lock(fonts().mutex);
    PangoLayout* layout = make_layout(cr, text, font_px, PANGO_WEIGHT_NORMAL);
    pango_layout_get_pixel_size(layout, &size.width, &size.height);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return size;
}

void paint_picker(const PickerState& s, const PickerLayout& layout, const Rect& clip_in, std::uint8_t* back) {
    if (!s.frozen) return;
    const int w = s.frozen->w, h = s.frozen->h;
    const Rect clip = intersect(clip_in, Rect{0, 0, w, h});
    if (clip.empty()) return;

    // Whole pixels are copied and filled directly; only the labels need cairo.
    copy_rect(back, s.dimmed.data(), w, clip);
    if (layout.selection) copy_rect(back, s.frozen->pixels.data(), w, intersect(*layout.selection, clip));
    for (const Rect& b : layout.border) fill_rect(back, w, intersect(b, clip), kAccentRgb);
    if (!layout.size && layout.hints.empty()) return;

    cairo_surface_t* surface = cairo_image_surface_create_for_data(back, CAIRO_FORMAT_RGB24, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, clip.left, clip.top, double(clip.width()), double(clip.height()));
    cairo_clip(cr);
    {
        std::lock_guard lock(fonts().mutex);
        if (layout.size) draw_label(cr, *layout.size);
        for (const auto& hint : layout.hints) draw_label(cr, hint);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

void paint_countdown(std::uint8_t* buffer, int size, int number, int font_px) {
    if (size <= 0) return;
    fill_rect(buffer, size, Rect{0, 0, size, size}, kAccentRgb);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(buffer, CAIRO_FORMAT_RGB24, size, size, size * 4);
    cairo_t* cr = cairo_create(surface);
    {
        std::lock_guard lock(fonts().mutex);
        draw_centred_text(cr, std::to_string(number), font_px, PANGO_WEIGHT_SEMIBOLD, Rect{0, 0, size, size});
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

}  // namespace zav::platform::x11
