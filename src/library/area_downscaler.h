#pragma once
// Area averaging, the one downscale of thumbnails: fed a row at a time by a decoder (so that a
// picture never has to be held whole) or a whole picture already in memory. Pure; any thread.
#include <cstdint>
#include <span>
#include <vector>

#include "library/image_reduce.h"

namespace zav {

// Coordinates are counted in units where a source pixel is out_w (out_h) wide and an output
// pixel w (h): every overlap is then a whole number and the weights of one output pixel sum to
// exactly w * h.
class AreaDownscaler final : public RgbRowSink {
public:
    // The output size wanted; a source smaller than it in either direction keeps its own size there.
    AreaDownscaler(int out_w, int out_h) : m_want_w(out_w), m_want_h(out_h) {}

    bool begin(int w, int h) override;
    void row(const std::uint8_t* src) noexcept override;

    // The reduced pixels once every row has come; nothing otherwise.
    std::vector<std::uint8_t> finish() const;
    int out_w() const { return m_out_w; }
    int out_h() const { return m_out_h; }

private:
    struct Split {
        int first;           // the output pixel the source pixel starts in
        std::uint32_t near;  // its weight there
        std::uint32_t far;   // its weight in the next output pixel (0 when it fits in one)
    };
    static Split split(std::int64_t i, std::int64_t src, std::int64_t out);

    int m_want_w, m_want_h;
    int m_w = 0, m_h = 0, m_out_w = 0, m_out_h = 0, m_y = 0;
    std::vector<std::uint64_t> m_acc;
    std::vector<std::uint32_t> m_row;
    std::vector<Split> m_columns;
};

// Reduces w x h pixels of 3 bytes (red, green, blue) to out_w x out_h (not larger than the
// source) by area averaging: each output pixel is the rounded mean of the source area it
// covers, source pixels cut by an output edge counted by the part that lies inside. Answers
// nothing for sizes that do not fit that contract or a buffer of another length.
std::vector<std::uint8_t> downscale_area(std::span<const std::uint8_t> rgb, int w, int h, int out_w, int out_h);

}  // namespace zav
