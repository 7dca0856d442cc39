// The GTK clipboard back end as other programs see it: a real CLIPBOARD selection on the X
// server, read with xclip. A display test: skipped without $DISPLAY.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "capture/clipboard.h"
#include "library/bmp.h"
#include "library/image_codec.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

// Runs a command while this (the GTK) thread keeps serving selection requests.
std::string run_while_pumping(const std::string& command) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[65536];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            ::pclose(p);
        }
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    reader.join();
    return out;
}

TEST(GtkClipboard, OffersPngBeforeBmpAsARealSelection) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip missing";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    test::FakeFramework fw;  // this thread is its main thread: the offer runs here at once
    platform::set_framework(&fw);

    CapturedImage img;
    img.w = 17;
    img.h = 9;
    for (int i = 0; i < img.w * img.h; ++i) img.pixels.insert(img.pixels.end(), {std::uint8_t(i), 40, 200, 0});
    ASSERT_TRUE(copy_image_with(platform::clipboard(), img));

    const std::string targets = run_while_pumping("xclip -selection clipboard -t TARGETS -o 2>/dev/null");
    const auto png_at = targets.find("image/png");
    const auto bmp_at = targets.find("image/bmp");
    ASSERT_NE(png_at, std::string::npos) << targets;
    ASSERT_NE(bmp_at, std::string::npos) << targets;
    EXPECT_LT(png_at, bmp_at) << targets;

    const std::string png = run_while_pumping("xclip -selection clipboard -t image/png -o 2>/dev/null");
    auto decoded = decode_png(png);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->rgba, bgra_to_rgba(img.pixels));
    const std::string bmp = run_while_pumping("xclip -selection clipboard -t image/bmp -o 2>/dev/null");
    auto from_bmp = decode_bmp(bmp);
    ASSERT_TRUE(from_bmp) << from_bmp.error();
    EXPECT_EQ(from_bmp->rgba, decoded->rgba);
}

TEST(GtkClipboard, OffersFilesAsUriListAndGnomeCopiedFiles) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip missing";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    test::FakeFramework fw;
    platform::set_framework(&fw);
    ASSERT_TRUE(platform::clipboard().set_files({"/tmp/a b.png", "/tmp/c.mp4"}, false, std::chrono::milliseconds(500)));
    EXPECT_EQ(run_while_pumping("xclip -selection clipboard -t text/uri-list -o 2>/dev/null"),
              "file:///tmp/a%20b.png\r\nfile:///tmp/c.mp4\r\n");
    EXPECT_EQ(run_while_pumping("xclip -selection clipboard -t x-special/gnome-copied-files -o 2>/dev/null"),
              "copy\nfile:///tmp/a%20b.png\nfile:///tmp/c.mp4");
}

}  // namespace
}  // namespace zav
