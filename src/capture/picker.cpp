/*
 * Turns a screen copy into the state of one picker run and hands that state to the desktop.
 * prepare_picker checks the pixel count against the image size, builds the dimmed copy and then
 * moves its inputs in. pick_area passes the state on and answers a missing state or an empty
 * result as a cancel.
 */
#include "capture/picker.h"

#include "platform/desktop.h"
#include "shell/i18n.h"

namespace zav {

Result<std::unique_ptr<PickerState>> prepare_picker(bool window_mode, ImagePtr copy,
                                                    std::vector<MonitorInfo> monitors,
                                                    std::vector<WindowInfo> windows,
                                                    bool clamp_to_monitor, std::string hint) {
    if (!copy) return fail("vung rong");
    auto bytes = image_byte_size(copy->w, copy->h);
    if (!bytes) return std::unexpected(bytes.error());
    if (copy->pixels.size() != *bytes) return fail("du lieu anh sai");

    auto s = std::make_unique<PickerState>();
    s->dimmed = reuse_dimmed_buffer(*bytes);
    // The reused buffer may have another size. Its old contents do not matter, since the pass
    // below writes each of the n bytes.
    if (s->dimmed.size() != *bytes) s->dimmed.resize(*bytes);
    // One branch-free pass over plain bytes, which the compiler vectorises. The count is a local:
    // a bound read through memory could change under the byte stores and keeps the loop scalar.
    const std::uint8_t* __restrict src = copy->pixels.data();
    std::uint8_t* __restrict dst = s->dimmed.data();
    const std::size_t n = *bytes;
    // 36047 / 65536 is about 0.55: 255 becomes 9191985 >> 16 = 140, so results fit a byte and
    // products fit 32 bits.
    for (std::size_t i = 0; i < n; ++i) dst[i] = std::uint8_t((std::uint32_t(src[i]) * 36047u) >> 16);

    s->monitors = std::move(monitors);
    s->windows = std::move(windows);
    s->hint = std::move(hint);
    // Has to be read before copy is moved into frozen below.
    s->bounds = copy->rect();
    s->pointer = cursor_position();
    s->frozen = std::move(copy);
    s->window_mode = window_mode;
    s->clamp_to_monitor = clamp_to_monitor;
    return s;
}

std::string picker_hint_text(std::string_view kind) {
    std::string key = "sh.pick_";
    key += kind;
    return i18n_text(key);
}

PickResult pick_area(std::unique_ptr<PickerState> state) {
    if (!state) return PickResult::cancel();
    PickResult r = platform::desktop().run_picker(std::move(state));
    return r.none() ? PickResult::cancel() : r;
}

}  // namespace zav
