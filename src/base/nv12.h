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

}  // namespace zav
