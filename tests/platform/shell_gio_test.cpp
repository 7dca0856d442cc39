// Showing a file in the file manager: the request never waits, and without a session bus the
// folder is opened from the main loop instead.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "platform/desktop_shell.h"
#include "support/files.h"

namespace zav::platform {
namespace {

namespace fs = std::filesystem;

TEST(RevealPath, AnswersAtOnceAndOpensTheFolderFromTheMainLoopWithoutABus) {
    const fs::path root = test::fresh_dir("zav-reveal");
    const fs::path data = root / "data", config = root / "config", marker = root / "opened";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // GLib reads these folders once per process.
    if (fs::path(g_get_user_data_dir()) != data || fs::path(g_get_user_config_dir()) != config)
        GTEST_SKIP() << "the user folders were read before this test";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    // A stand-in file manager for folders that notes what it was asked to open.
    test::write_file(data / "applications" / "zav-fake-fm.desktop",
                     "[Desktop Entry]\nType=Application\nName=Fake\nMimeType=inode/directory;\n"
                     "Exec=sh -c 'echo \"$1\" > " + marker.string() + "' sh %u\n");
    test::write_file(config / "mimeapps.list", "[Default Applications]\ninode/directory=zav-fake-fm.desktop\n");
    const fs::path folder = root / "captures";
    fs::create_directories(folder);

    ASSERT_TRUE(reveal_path(folder / "ZAV Duza 1.mp4"));
    // Nothing has happened yet: the request and its fallback belong to the main loop.
    EXPECT_FALSE(fs::exists(marker));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && (!fs::exists(marker) || test::read_file(marker).empty()))
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10'000);
    ASSERT_TRUE(fs::exists(marker));
    // GIO hands a local folder over as its path (or as a file URI).
    EXPECT_NE(test::read_file(marker).find(folder.string() + "\n"), std::string::npos) << test::read_file(marker);
    fs::remove_all(root);
}

}  // namespace
}  // namespace zav::platform
