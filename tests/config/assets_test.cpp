// The embedded asset table and the application configuration built from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "config/assets.h"
#include "config/context.h"

namespace zav {
namespace {

// Checks the embedded assets against the files in the source tree, then the configuration that
// serves them. Expected paths and types come from one table, with the font files added by pattern,
// and file contents are read from disk under the source root. The configuration tests look pages
// up through the same asset table, so a window whose page is not embedded fails here too.
std::filesystem::path source_dir() {
    // The variable wins when it is set. Otherwise three parent_path() calls strip the file name,
    // config and tests from this file's path, which leaves the root.
    const char* dir = std::getenv("ZAV_TEST_SOURCE_DIR");
    // Outside ctest the repository is found from this file's own path.
    return dir ? std::filesystem::path(dir) : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// Binary mode keeps the bytes exact for images and fonts. A file that cannot be opened gives an
// empty string, not an error.
std::string read_source(const std::string& rel) {
    std::ifstream in(source_dir() / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Expected {
    const char* path;
    const char* type;
};

// The asset table of the configuration: exactly these paths, each with its content type.
const Expected kTable[] = {
    {"/index.html", "text/html; charset=utf-8"},
    {"/bar.html", "text/html; charset=utf-8"},
    {"/editor.html", "text/html; charset=utf-8"},
    {"/kit.html", "text/html; charset=utf-8"},
    {"/core/core.js", "text/javascript; charset=utf-8"},
    {"/core/boot.js", "text/javascript; charset=utf-8"},
    {"/core/settings.js", "text/javascript; charset=utf-8"},
    {"/core/icons.js", "text/javascript; charset=utf-8"},
    {"/app/app.js", "text/javascript; charset=utf-8"},
    {"/app/bar.js", "text/javascript; charset=utf-8"},
    {"/app/editor.js", "text/javascript; charset=utf-8"},
    {"/app/icons.js", "text/javascript; charset=utf-8"},
    {"/app/styles.css", "text/css; charset=utf-8"},
    {"/app.css", "text/css; charset=utf-8"},
    {"/src/app.css", "text/css; charset=utf-8"},
    {"/favicon.svg", "image/svg+xml; charset=utf-8"},
    {"/icon.png", "image/png"},
    {"/fonts/be-vietnam-pro.css", "text/css; charset=utf-8"},
    {"/fonts/OFL-LICENSE.txt", "text/plain; charset=utf-8"},
};

// Compares both ways: a path missing from the table fails, and so does an extra one. Sets make the
// order of asset_paths() irrelevant.
TEST(Assets, TableHoldsExactlyTheConfiguredPaths) {
    std::set<std::string> want;
    for (const auto& e : kTable) want.insert(e.path);
    for (const char* subset : {"latin", "latin-ext", "vietnamese"})
        for (int weight : {400, 500, 600, 700})
            want.insert(std::string("/fonts/files/be-vietnam-pro-") + subset + "-" + std::to_string(weight) +
                        "-normal.woff2");
    // 19 table rows plus 3 subsets times 4 weights make 31. This checks the expected list itself,
    // as a repeated row would vanish in the set.
    ASSERT_EQ(want.size(), 31u);
    std::set<std::string> got;
    for (auto p : asset_paths()) got.insert(std::string(p));
    EXPECT_EQ(got, want);
}

TEST(Assets, EveryFileDecodesToItsSourceWithItsType) {
    for (const auto& e : kTable) {
        SCOPED_TRACE(e.path);
        auto a = find_asset(e.path);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->content_type, e.type);
        // Also keeps the comparison below meaningful, since an unreadable source file reads as
        // empty.
        EXPECT_FALSE(a->bytes.empty());
        // /app.css is built from its source; every other asset is its file unchanged.
        if (std::string(e.path) != "/app.css") {
            // Asset paths start with a slash, so "/core/core.js" is read from
            // renderer/core/core.js.
            EXPECT_EQ(a->bytes, read_source(std::string("renderer") + e.path));
        }
    }
    // The fonts are not in kTable, so they are picked out of the full path list by their
    // extension.
    for (auto p : asset_paths()) {
        if (!std::string_view(p).ends_with(".woff2")) continue;
        SCOPED_TRACE(std::string(p));
        auto a = find_asset(p);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->content_type, "font/woff2");
        // The signature that opens a WOFF2 file.
        EXPECT_EQ(a->bytes.substr(0, 4), "wOF2");
        EXPECT_EQ(a->bytes, read_source(std::string("renderer") + std::string(p)));
    }
}

TEST(Assets, StylesheetIsBuiltFromItsSourceAndTheComponents) {
    auto app = find_asset("/app.css");
    auto src = find_asset("/src/app.css");
    auto styles = find_asset("/app/styles.css");
    ASSERT_TRUE(app && src && styles);
    // No include marker may be left over, and the next check wants the component styles in the
    // result byte for byte.
    EXPECT_EQ(app->bytes.find("/* @include "), std::string::npos);
    EXPECT_NE(app->bytes.find(styles->bytes), std::string::npos);
    EXPECT_NE(app->bytes.find("--bg-primary: #0c0a09;"), std::string::npos);
    EXPECT_NE(app->bytes.find("@layer utilities"), std::string::npos);
}

TEST(Assets, UnknownPathsAreNotFound) {
    // Lookup is by exact path: the leading slash and the case count, a trailing slash is not
    // dropped, and ".." is not resolved even where the result would be a real asset.
    for (const char* p : {"", "/", "index.html", "/nope.html", "/INDEX.HTML", "/index.html/", "/../index.html",
                          "/fonts/files", "/src/../index.html", "/renderer/index.html", "/fonts/SOURCE.txt"}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(find_asset(p).has_value());
    }
}

TEST(Context, ProductRecordPolicyAndIcon) {
    auto c = generate_context();
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(c->product_name, "ZAV Duza");
    EXPECT_EQ(c->version, "0.1.1");
    EXPECT_EQ(c->identifier, "vn.zav.shot");
    EXPECT_EQ(c->csp,
              "default-src 'self'; connect-src 'self' ipc:; script-src 'self'; img-src 'self' shot: data: blob:; "
              "style-src 'self' 'unsafe-inline'; font-src 'self'; object-src 'none'; frame-src 'none'");
    // The policy must not name a localhost origin.
    EXPECT_EQ(c->csp.find("localhost"), std::string::npos);
    EXPECT_EQ(c->csp, content_security_policy());
    EXPECT_EQ(c->icon_png, read_source("renderer/icon.png"));
    // Skips the first byte of the PNG signature, which is not text; the letters follow it.
    EXPECT_EQ(c->icon_png.substr(1, 3), "PNG");
    // find_asset is a callable held by the context, so it must be set before the call below.
    ASSERT_TRUE(c->find_asset);
    auto page = c->find_asset("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
}

TEST(Context, WindowDefinitions) {
    auto c = generate_context();
    ASSERT_TRUE(c.has_value());
    ASSERT_EQ(c->windows.size(), 2u);
    const auto* main = c->window_def("main");
    const auto* bar = c->window_def("bar");
    // window_def() answers a pointer, so both are checked before the fields are read.
    ASSERT_TRUE(main && bar);

    EXPECT_EQ(main->page, "index.html");
    EXPECT_EQ(main->title, "ZAV Duza");
    EXPECT_EQ(std::pair(main->width, main->height), std::pair(1080, 760));
    EXPECT_EQ(std::pair(main->min_width, main->min_height), std::pair(820, 560));
    EXPECT_TRUE(main->center);
    EXPECT_TRUE(main->resizable && main->maximizable && main->minimizable && main->closable);
    // Flags joined with || under EXPECT_FALSE must each be false; those joined with && under
    // EXPECT_TRUE must each be true.
    EXPECT_FALSE(main->decorations || main->visible || main->focus || main->always_on_top || main->skip_taskbar ||
                 main->transparent);
    EXPECT_TRUE(main->shadow);
    EXPECT_TRUE(main->create_at_start);
    // The main window is centred and carries no fixed position.
    EXPECT_FALSE(main->x.has_value() || main->y.has_value());

    EXPECT_EQ(bar->page, "bar.html");
    EXPECT_EQ(bar->title, "ZAV Duza");
    EXPECT_EQ(std::pair(bar->width, bar->height), std::pair(420, 56));
    EXPECT_EQ(std::pair(bar->min_width, bar->min_height), std::pair(0, 0));
    EXPECT_FALSE(bar->center || bar->resizable);
    EXPECT_TRUE(bar->maximizable && bar->minimizable && bar->closable);
    EXPECT_FALSE(bar->decorations || bar->visible || bar->focus || bar->transparent);
    EXPECT_TRUE(bar->always_on_top && bar->skip_taskbar && bar->shadow);
    // Unlike the main window, the bar is defined here but not created at start.
    EXPECT_FALSE(bar->create_at_start);

    // Pages are stored without the leading slash that asset paths need, so "bar.html" is looked up
    // as "/bar.html".
    for (const auto& w : c->windows) EXPECT_TRUE(find_asset("/" + w.page).has_value()) << w.page;
}

}  // namespace
}  // namespace zav
