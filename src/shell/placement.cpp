#include "shell/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zav {
namespace {

constexpr double kWidthShare = 0.72;
constexpr double kHeightShare = 0.80;
constexpr double kWorkAreaCap = 0.94;
constexpr double kMaxWidth = 1680;
constexpr double kMaxHeight = 1040;

// One logical dimension: the share of the work area kept within base .. max(base, cap), then
// never more than 94 % of the work area, rounded down.
int logical_extent(double work, double share, double base, double cap) {
    const double target = std::clamp(share * work, base, std::max(base, cap));
    const double chosen = std::floor(std::min(target, kWorkAreaCap * work));
    if (!(chosen > 0)) return 0;
    if (chosen >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(chosen);
}

std::uint32_t physical_extent(int logical, double scale) {
    const double product = double(logical) * scale;
    if (!(product > 0)) return 0;
    if (product >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(product);
}

}  // namespace

std::optional<PlacementMonitor> monitor_for_placement(const PlacementDesktop& desktop) {
    if (desktop.pointer)
        for (const auto& m : desktop.monitors)
            if (m.rect.contains(*desktop.pointer)) return m;
    for (const auto& m : desktop.monitors)
        if (m.primary) return m;
    return std::nullopt;
}

MainSize main_window_size(int work_w, int work_h, double scale, int base_w, int base_h, int min_w, int min_h) {
    // A scale that is not a positive number would make the logical area meaningless.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    const double lw = double(work_w) / scale;
    const double lh = double(work_h) / scale;
    MainSize size;
    size.width = logical_extent(lw, kWidthShare, base_w, kMaxWidth);
    size.height = logical_extent(lh, kHeightShare, base_h, kMaxHeight);
    size.min_width = std::min(min_w, size.width);
    size.min_height = std::min(min_h, size.height);
    size.physical_width = physical_extent(size.width, scale);
    size.physical_height = physical_extent(size.height, scale);
    size.physical_min_width = physical_extent(size.min_width, scale);
    size.physical_min_height = physical_extent(size.min_height, scale);
    return size;
}

Point centred_position(const Rect& work_area, int outer_w, int outer_h) {
    // 64-bit arithmetic so that no corner value can overflow; the halves truncate toward zero.
    const std::int64_t w = work_area.width(), h = work_area.height();
    const std::int64_t x = work_area.left + (w - outer_w) / 2;
    const std::int64_t y = std::max<std::int64_t>(work_area.top, work_area.top + (h - outer_h) / 2);
    auto sat = [](std::int64_t v) {
        return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    return {sat(x), sat(y)};
}

}  // namespace zav
