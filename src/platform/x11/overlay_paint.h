#pragma once
// Painting of the overlay windows into pixel buffers with cairo and pango; no display needed.
// Buffers are 4 bytes per pixel in blue, green, red, x order (the X server's 24-bit layout),
// stride width * 4. Any thread; each call works only on the buffers it is given.
#include <cstdint>
#include <string_view>

#include "base/rect.h"
#include "platform/picker_layout.h"
#include "platform/picker_model.h"

namespace zav::platform::x11 {

// The overlays' accent: RGB(239, 68, 68).
inline constexpr std::uint32_t kAccentRgb = 0xEF4444;
inline constexpr std::uint32_t kLabelRgb = 0x101214;

// Measures one line in "Segoe UI" (fontconfig picks the nearest face when it is missing) with
// the given character height in pixels; weight 400.
TextSize measure_label_text(std::string_view text, int font_px);

// Composes the picker's scene inside clip (window coordinates) into back (the window's size):
// the dimmed copy, the selection undimmed, its border, the size label and the hints.
void paint_picker(const PickerState& s, const PickerLayout& layout, const Rect& clip, std::uint8_t* back);

// Paints the countdown disc's square: accent background and the number in white semibold of
// font_px, centred.
void paint_countdown(std::uint8_t* buffer, int size, int number, int font_px);

}  // namespace zav::platform::x11
