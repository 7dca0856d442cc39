/*
 * Stands in for the real desktop with answers computed from constants and coordinates, so the same
 * call gives the same monitors, windows and pixels each time. SyntheticDesktop takes its lists
 * from the free functions below, and grab fills its buffer through fill_test_pixels, which asks
 * test_pixel for each point. The only state is the fallback desktop, which it owns and asks for
 * the frames of real windows.
 */
#include "capture/synthetic_desktop.h"

#include <thread>

#include "capture/picker_slot.h"

namespace zav {
namespace {

// Division that truncates toward zero (C++ already does), and its remainder made non-negative:
// the synthetic screen reaches negative y on the second monitor, where `%` alone goes negative.
constexpr std::int64_t tdiv(std::int64_t a, std::int64_t b) { return a / b; }
// For a positive b the result is in 0..b-1: nmod(-200, 28) has quotient -7 and remainder -4, and
// so gives 24.
constexpr std::int64_t nmod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a - b * tdiv(a, b);
    return r < 0 ? r + b : r;
}

class SyntheticDesktop final : public platform::Desktop {
public:
    explicit SyntheticDesktop(std::unique_ptr<platform::Desktop> fallback) : m_fallback(std::move(fallback)) {}

    std::vector<MonitorInfo> list_monitors() override { return synthetic_monitors(); }
    std::vector<WindowInfo> list_windows() override { return synthetic_windows(); }
    Point cursor_position() override { return kSyntheticCursor; }

    Result<ImagePtr> grab(const Rect& rect) override {
        // The byte size is checked before the buffer is made, so a refused size ends here as an
        // error.
        auto bytes = image_byte_size(rect.width(), rect.height());
        if (!bytes) return std::unexpected(bytes.error());
        std::vector<std::uint8_t> pixels(*bytes);
        fill_test_pixels(pixels.data(), rect.left, rect.top, int(rect.width()), int(rect.height()));
        return make_image(rect.left, rect.top, int(rect.width()), int(rect.height()), std::move(pixels));
    }

    std::optional<Rect> window_frame_rect(std::uint64_t handle) override {
        // Handles below 1000 belong to the fixed list: 11 gives its rectangle, 13 gives none and
        // is not passed on to the fallback.
        if (handle < 1000) {
            for (const auto& w : synthetic_windows())
                if (w.handle == handle) return w.rect;
            return std::nullopt;
        }
        return m_fallback ? m_fallback->window_frame_rect(handle) : std::nullopt;
    }

    PickResult run_picker(std::unique_ptr<PickerState> state) override {
        return pick_via_test_slot(std::move(state));
    }

    bool show_countdown(const MonitorInfo&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return true;
    }

    std::unique_ptr<platform::BorderWindow> show_border(const Rect&, float) override { return nullptr; }

private:
    std::unique_ptr<platform::Desktop> m_fallback;
};

}  // namespace

// A pure function of absolute coordinates, so two grabs that overlap agree on the shared pixels.
// The first 12 rows of every 28 carry bright dashes, the rest a slow gradient. At (0, 12) the
// remainder 12 misses the dashes: red 40, green 60 + 12 * 171 / 512 = 64, blue 90.
std::uint32_t test_pixel(int x, int y) {
    const std::int64_t q = tdiv(y, 28), r = nmod(y, 28);
    std::uint32_t red, green, blue;
    if (r <= 11 && nmod(tdiv(x, 3) + 7 * q, 5) < 3 && nmod(x, 400) < 320) {
        red = std::uint32_t(200 + nmod(std::int64_t(x) + y, 50));
        green = 235;
        blue = 235;
    } else {
        // x = 1920 is where the two synthetic monitors meet, so the base colour tells which one a
        // pixel came from.
        const bool left = x < 1920;
        red = left ? 40 : 100;
        green = std::uint32_t((left ? 60 : 70) + tdiv(nmod(y, 89) * 171, 512));
        blue = std::uint32_t((left ? 90 : 60) + tdiv(nmod(x, 97) * 171, 512));
    }
    // No channel exceeds 249, so the shifted parts never run into each other.
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

void fill_test_pixels(std::uint8_t* out, int left, int top, int w, int h) {
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            // The sums are made in 64 bits, so adding the offset cannot overflow int on the way.
            const std::uint32_t c = test_pixel(int(std::int64_t(left) + col), int(std::int64_t(top) + row));
            out[0] = std::uint8_t(c);
            out[1] = std::uint8_t(c >> 8);
            out[2] = std::uint8_t(c >> 16);
            out[3] = std::uint8_t(c >> 24);
            out += 4;
        }
    }
}

std::vector<MonitorInfo> synthetic_monitors() {
    // The second monitor starts above the first, which makes negative y part of ordinary test
    // runs.
    const Rect a{0, 0, 1920, 1080}, b{1920, -200, 4480, 1240};
    return {{a, 1, 1.0f, a, true}, {b, 2, 1.5f, b, false}};
}

// Window 12 runs from x 600 to 2600 and so lies across both monitors.
std::vector<WindowInfo> synthetic_windows() { return {{{100, 120, 900, 700}, 11}, {{600, 300, 2600, 1000}, 12}}; }

std::unique_ptr<platform::Desktop> make_synthetic_desktop(std::unique_ptr<platform::Desktop> fallback) {
    return std::make_unique<SyntheticDesktop>(std::move(fallback));
}

}  // namespace zav
