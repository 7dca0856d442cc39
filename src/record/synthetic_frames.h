#pragma once
// The test-mode picture source of a recording: no screen is read; every frame is a fixed test
// pattern of four coloured quarters with a white bar 8 pixels wide that moves 8 pixels to the
// right per frame and wraps.
//
// Threads: one source is used by one thread (the recording thread).
#include <cstdint>

#include "platform/frame_source.h"

namespace zav {

// The pattern's pixel at column j, row i of frame number counter, as a BGRA value written as
// a 32-bit number (0xAARRGGBB). Pure.
std::uint32_t synthetic_pixel(std::uint32_t counter, std::uint32_t width, std::uint32_t height, std::uint32_t j,
                              std::uint32_t i);

class SyntheticFrameSource final : public platform::FrameSource {
public:
    SyntheticFrameSource(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {}
    std::uint32_t width() const override { return m_width; }
    std::uint32_t height() const override { return m_height; }
    // Paints the pattern of the current counter into width × height × 4 bytes, then counts on.
    // Always answers true.
    Result<bool> next_frame(std::uint8_t* pixels) override;
    bool target_gone() override { return false; }
    std::uint32_t counter() const { return m_counter; }

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_counter = 0;
};

}  // namespace zav
