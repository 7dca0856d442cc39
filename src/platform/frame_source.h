#pragma once
// The recording's picture source: its own X connection with an XShm segment, grabbing the
// recorded rectangle of the screen into memory for every frame slot. It stands where the
// graphics device, capture item and frame pool of a GPU capture API would; with no X display
// it fails with "no_wgc", the code the pages show for "this system cannot record".
//
// Threads: a source is made, used and dropped on one thread (the recording thread).
#include <cstdint>
#include <memory>

#include "platform/framework.h"
#include "util/result.h"

namespace zav::platform {

struct FrameSourceRequest {
    enum class Kind { Monitor, Window };
    Kind kind = Kind::Monitor;
    // Monitor: the recorded rectangle in virtual-screen pixels (a monitor, or a region of one).
    PixelRect rect;
    // Window: the X window id; its size at the start is the source size.
    std::uint64_t window = 0;
    bool cursor = false;  // draw the mouse pointer into each frame
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Grabs the current picture into pixels (width × height × 4 bytes, top-down BGRA, alpha
    // 255); parts outside the screen are black. True when a picture was taken, false when none
    // could be (the picture keeps its previous content); an error for a broken connection.
    virtual Result<bool> next_frame(std::uint8_t* pixels) = 0;
    // True once a recorded window no longer exists.
    virtual bool target_gone() = 0;
};

Result<std::unique_ptr<FrameSource>> open_frame_source(const FrameSourceRequest& request);

}  // namespace zav::platform
