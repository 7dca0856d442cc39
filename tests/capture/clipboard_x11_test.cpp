// The GTK clipboard back end as other programs see it: a real CLIPBOARD selection on the X
// server, read with xclip. A display test: skipped without $DISPLAY.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "library/bmp.h"
#include "library/clipboard.h"
#include "library/image_codec.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

// Runs a command while this (the GTK) thread keeps serving selection requests.
std::string run_while_pumping(const std::string& command) {
    std::string out;
    std::atomic<bool> done{false};
    // The read blocks until the command ends, and xclip ends only after this process has answered
    // its selection request. Reading on the GTK thread would therefore wait on itself, so a second
    // thread reads while this one pumps.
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
        // FALSE makes each call return at once when nothing is pending, so the loop can go back to
        // checking done and the deadline.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The reader writes to out and done by reference, so it has to finish before either goes out
    // of scope.
    reader.join();
    return out;
}

// libpng's own reader, without the program's decoder cap: the clipboard takes any size.
std::vector<std::uint8_t> libpng_rgba(const std::string& bytes, int w, int h) {
    png_image image{};
    // libpng's simplified reader requires a zeroed struct with the version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    if (int(image.width) != w || int(image.height) != h) {
        // The header read succeeded but the finishing call, which would release libpng's data, is
        // skipped on this path, so it is freed by hand.
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    // A row stride of 0 means tightly packed rows, matching the w * h * 4 buffer. The empty result
    // on failure cannot equal the expected pixels.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    return out;
}

TEST(GtkClipboard, OffersPngBeforeBmpAsARealSelection) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip missing";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    test::FakeFramework fw;  // this thread is its main thread: the offer runs here at once
    platform::set_framework(&fw);

    // A small picture, and one wider than any decoder of the program takes.
    for (const auto& [w, h] : {std::pair{17, 9}, std::pair{20000, 100}}) {
        CapturedImage img;
        img.w = w;
        img.h = h;
        img.pixels.reserve(std::size_t(w) * h * 4);
        // Blue counts pixels, green holds the row and red is fixed, so swapped channels or shifted
        // rows show up. In the 17-wide picture pixel 20 is {20, 1, 200, 0}.
        for (int i = 0; i < w * h; ++i)
            img.pixels.insert(img.pixels.end(), {std::uint8_t(i), std::uint8_t(i / w), 200, 0});
        ASSERT_TRUE(copy_image_with(platform::clipboard(), img)) << w;

        const std::string targets = run_while_pumping("xclip -selection clipboard -t TARGETS -o 2>/dev/null");
        const auto png_at = targets.find("image/png");
        const auto bmp_at = targets.find("image/bmp");
        ASSERT_NE(png_at, std::string::npos) << targets;
        // Both names must be found before their positions are compared: a missing BMP gives npos,
        // the largest value, and would pass the order check.
        ASSERT_NE(bmp_at, std::string::npos) << targets;
        EXPECT_LT(png_at, bmp_at) << targets;

        const auto want = bgra_to_rgba(img.pixels);
        const std::string png = run_while_pumping("xclip -selection clipboard -t image/png -o 2>/dev/null");
        // Comparing inside EXPECT_TRUE keeps a failure from printing the buffers, which hold
        // 8,000,000 bytes for the wide picture.
        EXPECT_TRUE(libpng_rgba(png, w, h) == want) << w << "x" << h << ", " << png.size() << " bytes of PNG";
        const std::string bmp = run_while_pumping("xclip -selection clipboard -t image/bmp -o 2>/dev/null");
        EXPECT_TRUE(bmp == build_bmp_file(build_dibv5(want, w, h))) << w << "x" << h;
        // The 20000-wide picture is beyond what decode_bmp accepts, so only the small one makes
        // the round trip.
        if (w <= kMaxImageSide) {
            auto from_bmp = decode_bmp(bmp);
            ASSERT_TRUE(from_bmp) << from_bmp.error();
            EXPECT_EQ(from_bmp->rgba, want);
        }
    }
}

TEST(GtkClipboard, OffersFilesAsUriListAndGnomeCopiedFiles) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip missing";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    test::FakeFramework fw;
    platform::set_framework(&fw);
    ASSERT_TRUE(platform::clipboard().set_files({"/tmp/a b.png", "/tmp/c.mp4"}, false, std::chrono::milliseconds(500)));
    // The two formats differ in line endings: the URI list ends each line, including the last,
    // with CRLF, while the GNOME format separates lines with LF and has none at the end. Both
    // write the space as %20.
    EXPECT_EQ(run_while_pumping("xclip -selection clipboard -t text/uri-list -o 2>/dev/null"),
              "file:///tmp/a%20b.png\r\nfile:///tmp/c.mp4\r\n");
    EXPECT_EQ(run_while_pumping("xclip -selection clipboard -t x-special/gnome-copied-files -o 2>/dev/null"),
              "copy\nfile:///tmp/a%20b.png\nfile:///tmp/c.mp4");
}

}  // namespace
}  // namespace zav
