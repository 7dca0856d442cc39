// Windows of ours after the monitor layout changed, on the synthetic desktop's two monitors
// ({0, 0, 1920, 1080} and {1920, -200, 4480, 1240}) through the fake framework.
#include "capture/window_rescue.h"

#include <gtest/gtest.h>

#include "flow_env.h"

namespace zav {
namespace {

// Places fake windows, runs one rescue pass over the framework that holds them, then reads each
// window's rectangle back from its state. The four windows cover a move to either monitor, a
// window left alone because it is on a monitor, and one left alone because it is maximised.
TEST(WindowRescue, WindowsOffTheMonitorsComeOntoTheNearestOneAtTheirSize) {
    test::FakeFramework fw;
    auto window = [&](const char* label, platform::PixelRect r, bool maximized = false) {
        test::FakeWindowState s;
        s.visible = true;
        s.rect = r;
        s.maximized = maximized;
        return fw.add_window(label, s);
    };
    // 1382 wide and wholly left of x = 0, so the expected move changes only the horizontal edges:
    // 0 to 1382, with top and bottom kept.
    auto main = window("main", {-3000, 100, -1618, 964});
    auto editor = window("editor-1", {5000, 0, 6000, 600});
    auto bar = window("bar", {300, 900, 700, 954});
    auto big = window("editor-2", {6000, 0, 7000, 600}, true);
    rescue_windows(fw);
    const auto rect = [](const std::shared_ptr<test::FakeWindow>& w) {
        const auto r = w->state().rect;
        return std::tuple{r.left, r.top, r.right, r.bottom};
    };
    EXPECT_EQ(rect(main), std::tuple(0, 100, 1382, 964)) << "onto the first monitor, at its size";
    // The window is 1000 wide and the second monitor ends at 4480, so its left edge lands on 4480
    // - 1000 = 3480.
    EXPECT_EQ(rect(editor), std::tuple(3480, 0, 4480, 600)) << "onto the second monitor's right edge";
    EXPECT_EQ(rect(bar), std::tuple(300, 900, 700, 954)) << "a window on a monitor stays";
    EXPECT_EQ(rect(big), std::tuple(6000, 0, 7000, 600)) << "a maximised window is the window manager's";
}

}  // namespace
}  // namespace zav
