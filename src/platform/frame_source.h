#pragma once
// The recording's picture source: its own X connection with XShm images, grabbing the recorded
// rectangle of the screen (or the recorded window's own picture) into memory for every frame
// slot. It stands where the graphics device, capture item and frame pool of a GPU capture API
// would; with no X display it fails with "no_wgc", the code the pages show for "this system
// cannot record".
//
// Threads: a source is made, used and dropped on one thread at a time; the recording's grab
// thread uses it while the encode thread reads the buffers it has handed over.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "platform/framework.h"

namespace zav::platform {

struct FrameSourceRequest {
    enum class Kind { Monitor, Window };
    Kind kind = Kind::Monitor;
    // Monitor: the recorded rectangle in virtual-screen pixels (a monitor, or a region of one).
    PixelRect rect;
    // Window: the X window id (a client window); the window as the user sees it, decorations
    // included, is recorded at the size it has at the start.
    std::uint64_t window = 0;
    bool cursor = false;  // draw the mouse pointer into each frame
};

// A picture held by the source: width × height pixels, top-down BGRA rows stride bytes apart.
// The alpha bytes are undefined.
struct FrameView {
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
};

class FrameSource {
public:
    // The source's own picture buffers: a grab goes into one while the others are still read.
    static constexpr unsigned kBuffers = 3;

    virtual ~FrameSource() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Grabs the current picture into pixels (width × height × 4 bytes, top-down BGRA, alpha
    // 255); parts outside the screen are black. True when a picture was taken, false when none
    // could be (the picture keeps its previous content); an error for a broken connection.
    virtual Result<bool> next_frame(std::uint8_t* pixels) = 0;
    // The same into the source's own buffer (below kBuffers), read through view() without a
    // copy until the next grab into that buffer. A buffer starts opaque black.
    virtual Result<bool> grab(unsigned buffer) {
        own(buffer);
        return next_frame(m_own[buffer].data());
    }
    virtual FrameView view(unsigned buffer) {
        own(buffer);
        return {m_own[buffer].data(), static_cast<std::size_t>(width()) * 4};
    }
    // True once a recorded window no longer exists.
    virtual bool target_gone() = 0;

private:
    void own(unsigned buffer) {
        if (m_own.empty()) m_own.resize(kBuffers);
        auto& b = m_own[buffer];
        if (!b.empty()) return;
        b.assign(static_cast<std::size_t>(width()) * height() * 4, 0);
        for (std::size_t i = 3; i < b.size(); i += 4) b[i] = 255;
    }
    std::vector<std::vector<std::uint8_t>> m_own;
};

Result<std::unique_ptr<FrameSource>> open_frame_source(const FrameSourceRequest& request);

}  // namespace zav::platform
