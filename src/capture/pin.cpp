#include "capture/pin.h"

#include <exception>
#include <system_error>
#include <thread>

#include "base/test_mode.h"
#include "capture/pin_model.h"
#include "library/clipboard.h"
#include "platform/desktop.h"
#include "platform/pin.h"

namespace zav {

namespace {

// The portable state of one pinned window; lives on the pin's thread.
class PinSession final : public PinModelHandler {
public:
    PinSession(ImagePtr image, float scale) : PinModelHandler(image->w, image->h, scale), m_image(std::move(image)) {}
    ~PinSession() override {
        if (m_shown) note_pin_closed(m_handle);
    }
    PinSession(const PinSession&) = delete;
    PinSession& operator=(const PinSession&) = delete;

    void shown(std::uint64_t handle) override {
        if (m_shown) return;
        m_shown = true;
        m_handle = handle;
        note_pin_shown(handle);
    }
    void copy() override;

private:
    ImagePtr m_image;
    bool m_shown = false;
    std::uint64_t m_handle = 0;
};

void PinSession::copy() {
    // A failed copy is ignored: the pinned window has nowhere to show it.
    (void)copy_image_to_clipboard(m_image);
}

}  // namespace

void create_pin_window(ImagePtr image) {
    if (!image || image->w <= 0 || image->h <= 0) return;
    auto bytes = image_byte_size(image->w, image->h);
    if (!bytes || image->pixels.size() != *bytes) return;

    const Rect rect = initial_pin_rect(image->x, image->y, image->w, image->h, test_mode());
    const auto monitor = monitor_for_rect(list_monitors(), rect);
    const float scale = monitor ? monitor->scale : 1.0f;

    const platform::PinPicture picture{image->pixels.data(), image->w, image->h};
    PinSession session(std::move(image), scale);
    platform::run_pin_window(picture, rect, session);
}

Status spawn_pin(ImagePtr image) {
    try {
        std::thread([image = std::move(image)]() mutable {
            try {
                create_pin_window(std::move(image));
            } catch (const std::exception&) {
                // A pin that fails while it runs just ends; nothing waits for it.
            }
        }).detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return {};
}

}  // namespace zav
