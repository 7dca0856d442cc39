#pragma once
// BGRA → NV12 in BT.709 studio range with the program's own 16-bit fixed-point equations:
//   Y = (11966 R + 40254 G + 4064 B + 0x108000) >> 16
//   U = (-6596 sR - 22189 sG + 28784 sB + 0x2020000) >> 18
//   V = (28784 sR - 26145 sG - 2639 sB + 0x2020000) >> 18
// where sR, sG, sB are the sums over each 2 × 2 block. Y stays in 16..235 and U, V in 16..240,
// so nothing is clamped. Pure functions, any thread; separate row ranges may be converted on
// separate threads at the same time.
#include <cstddef>
#include <cstdint>

namespace zav {

// Bytes of an NV12 picture of an even width and height: the Y plane then the UV plane.
constexpr std::size_t nv12_size(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2;
}

// Where the two planes of an NV12 picture go (an encoder's frame may pad its rows).
struct Nv12Planes {
    std::uint8_t* y = nullptr;
    std::size_t y_stride = 0;
    std::uint8_t* uv = nullptr;
    std::size_t uv_stride = 0;
};

// Converts the rows [row_begin, row_end) of a top-down BGRA picture (stride bytes per row).
// width, row_begin and row_end must be even.
void bgra_to_nv12_rows(const std::uint8_t* bgra, std::size_t stride, int width, const Nv12Planes& out, int row_begin,
                       int row_end);

// Converts a whole picture of even size into one packed NV12 buffer of nv12_size bytes.
inline void bgra_to_nv12(const std::uint8_t* bgra, std::size_t stride, int width, int height, std::uint8_t* nv12) {
    const std::size_t w = static_cast<std::size_t>(width);
    bgra_to_nv12_rows(bgra, stride, width, Nv12Planes{nv12, w, nv12 + w * static_cast<std::size_t>(height), w}, 0, height);
}

}  // namespace zav
