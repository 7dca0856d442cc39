// The conversion runs once per recorded frame, so it is built optimised even in debug builds,
// and for AVX-512 and AVX2 besides the baseline (picked at load time by the CPU's features).
#pragma GCC optimize("O3")
#include "base/nv12.h"

#include <cstring>

namespace zav {
namespace {

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define ZAV_NV12_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define ZAV_NV12_CLONES
#endif

// Pixels are read as whole 32-bit words and split by shifts, which the vectoriser handles far
// better than four interleaved byte loads.
__attribute__((always_inline)) inline std::uint32_t pixel_at(const std::uint8_t* p, int i) {
    std::uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

__attribute__((always_inline)) inline std::uint32_t luma(std::uint32_t p) {
    return (11966u * ((p >> 16) & 0xFF) + 40254u * ((p >> 8) & 0xFF) + 4064u * (p & 0xFF) + 0x108000u) >> 16;
}

// One pair of picture rows: both luma rows and their chroma row in a single pass, so every
// pixel is read once. The chroma sums wrap in 32-bit unsigned arithmetic; the true result is
// never negative, so the shifted value is exact.
ZAV_NV12_CLONES void row_pair(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom,
                              std::uint8_t* __restrict y_top, std::uint8_t* __restrict y_bottom,
                              std::uint8_t* __restrict uv, int width) {
    const int pairs = width / 2;
    for (int x = 0; x < pairs; ++x) {
        const std::uint32_t a = pixel_at(top, 2 * x), b = pixel_at(top, 2 * x + 1);
        const std::uint32_t c = pixel_at(bottom, 2 * x), d = pixel_at(bottom, 2 * x + 1);
        y_top[2 * x] = static_cast<std::uint8_t>(luma(a));
        y_top[2 * x + 1] = static_cast<std::uint8_t>(luma(b));
        y_bottom[2 * x] = static_cast<std::uint8_t>(luma(c));
        y_bottom[2 * x + 1] = static_cast<std::uint8_t>(luma(d));
        const std::uint32_t sb = (a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF);
        const std::uint32_t sg = ((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF);
        const std::uint32_t sr = ((a >> 16) & 0xFF) + ((b >> 16) & 0xFF) + ((c >> 16) & 0xFF) + ((d >> 16) & 0xFF);
        uv[2 * x] = static_cast<std::uint8_t>((0u - 6596u * sr - 22189u * sg + 28784u * sb + 0x2020000u) >> 18);
        uv[2 * x + 1] = static_cast<std::uint8_t>((28784u * sr - 26145u * sg - 2639u * sb + 0x2020000u) >> 18);
    }
}

}  // namespace

void bgra_to_nv12_rows(const std::uint8_t* bgra, std::size_t stride, int width, const Nv12Planes& out, int row_begin,
                       int row_end) {
    for (int row = row_begin; row + 1 < row_end; row += 2) {
        const auto r = static_cast<std::size_t>(row);
        const std::uint8_t* top = bgra + stride * r;
        row_pair(top, top + stride, out.y + out.y_stride * r, out.y + out.y_stride * (r + 1), out.uv + out.uv_stride * (r / 2),
                 width);
    }
}

}  // namespace zav
