#pragma once
// Shared set-up of the library tests: one data directory for the whole test binary (the slot
// is filled once per process), fresh temporary folders, and small picture builders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/captured_image.h"
#include "base/log.h"
#include "shell/database.h"

#include "support/files.h"

namespace zav::test {

// The thumb column of an item's row, or -1 when there is no such row or no database.
inline std::int64_t item_thumb_column(std::int64_t id) {
    auto r = with_db([&](sqlite3* db) -> std::int64_t {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT thumb FROM items WHERE id = ?1", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id);
        std::int64_t v = -1;
        if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return v;
    });
    return r.value_or(-1);
}

// The data directory of this test binary, created on first use.
inline std::filesystem::path library_data_dir() {
    static const std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "zav-lib-XXXXXX").string();
        const char* made = ::mkdtemp(tmpl.data());
        std::filesystem::path d = made ? made : tmpl;
        set_data_dir(d);
        return d;
    }();
    return dir;
}

// A screen-like picture: flat panels, hard edges, a gradient strip and some "text" noise, in
// blue, green, red, alpha order with alpha 255.
inline CapturedImage screen_like_image(int w, int h) {
    CapturedImage img;
    img.w = w;
    img.h = h;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            std::uint8_t r = 240, g = 240, b = 245;  // window background
            if (y < h / 12) { r = 30; g = 34; b = 42; }          // title bar
            else if (x < w / 6) { r = 52; g = 58; b = 70; }      // side bar
            else if (y > h * 3 / 4) {                            // gradient strip
                r = static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
                g = static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
                b = 128;
            }
            if ((y / 8) % 3 == 1 && x > w / 5 && x % 7 < 4) {  // lines of glyphs
                seed = seed * 1103515245u + 12345u;
                if ((seed >> 16) % 3 == 0) { r = 20; g = 20; b = 20; }
            }
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    }
    return img;
}

}  // namespace zav::test
