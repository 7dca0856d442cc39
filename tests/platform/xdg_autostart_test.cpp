// The autostart entry: where it goes, what its Exec line says, and enabling and disabling it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/gtk/xdg_autostart.h"
#include "support/files.h"

namespace zav::platform::gtk {
namespace {

namespace fs = std::filesystem;
using zav::test::read_file;

TEST(ExecLine, QuotesByTheDesktopEntryRules) {
    struct Case {
        std::vector<std::string> argv;
        const char* exec;
    };
    const Case cases[] = {
        {{"/usr/bin/zav-duza", "--hidden"}, "/usr/bin/zav-duza --hidden"},
        {{"/opt/My Apps/zav-duza", "--hidden"}, "\"/opt/My Apps/zav-duza\" --hidden"},
        // Inside quotes ", `, $ and \ take a backslash; the string level then doubles each \.
        {{"/opt/a$b/zav"}, "\"/opt/a\\\\$b/zav\""},
        {{"/opt/say\"hi\"/zav"}, "\"/opt/say\\\\\"hi\\\\\"/zav\""},
        {{"/opt/back\\slash/zav"}, "\"/opt/back\\\\\\\\slash/zav\""},
        {{"/opt/tick`/zav"}, "\"/opt/tick\\\\`/zav\""},
        {{"/opt/it's/zav"}, "\"/opt/it's/zav\""},
        // % would start a field code.
        {{"/opt/100%/zav"}, "/opt/100%%/zav"},
        {{"/opt/x", ""}, "/opt/x \"\""},
    };
    for (const auto& c : cases) {
        auto line = exec_line(c.argv);
        ASSERT_TRUE(line) << c.argv[0];
        EXPECT_EQ(*line, c.exec) << c.argv[0];
    }
    EXPECT_FALSE(exec_line({"/opt/new\nline/zav"}));
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("zav_autostart_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    XdgAutostart a("ZAV Duza", "vn.zav.shot", "/opt/ZAV Duza/zav-duza", {"--hidden"}, dir);
    EXPECT_EQ(a.entry_path(), dir / "autostart" / "vn.zav.shot.desktop");
    EXPECT_EQ(a.is_enabled().value(), false);
    ASSERT_TRUE(a.enable());
    EXPECT_EQ(a.is_enabled().value(), true);
    const std::string text = read_file(a.entry_path());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=ZAV Duza\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/ZAV Duza/zav-duza\" --hidden\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "autostart" / "vn.zav.shot.desktop.tmp"));
    // Enabling twice keeps one entry.
    ASSERT_TRUE(a.enable());
    ASSERT_TRUE(a.disable());
    EXPECT_EQ(a.is_enabled().value(), false);
    EXPECT_TRUE(a.disable()) << "disabling a missing entry is not an error";
    fs::remove_all(dir);
}

TEST(XdgAutostart, AnEntryOfAnotherProgramPathIsToldApartAndRewritten) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("zav_autostart_moved_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    XdgAutostart old_place("ZAV Duza", "vn.zav.shot", "/opt/old/zav-duza", {"--hidden"}, dir);
    XdgAutostart new_place("ZAV Duza", "vn.zav.shot", "/home/u/bin/zav-duza", {"--hidden"}, dir);
    EXPECT_TRUE(new_place.names_this_program()) << "no entry: nothing to rewrite";
    ASSERT_TRUE(old_place.enable());
    EXPECT_TRUE(old_place.names_this_program());
    EXPECT_FALSE(new_place.names_this_program());
    ASSERT_TRUE(new_place.enable());
    EXPECT_TRUE(new_place.names_this_program());
    EXPECT_NE(read_file(new_place.entry_path()).find("\nExec=/home/u/bin/zav-duza --hidden\n"), std::string::npos);
    // Different arguments are another program line too.
    XdgAutostart no_args("ZAV Duza", "vn.zav.shot", "/home/u/bin/zav-duza", {}, dir);
    EXPECT_FALSE(no_args.names_this_program());
    fs::remove_all(dir);
}

// The entry is read on the main loop at start: a FIFO or a folder under its name neither blocks
// nor passes for this program's entry.
TEST(XdgAutostart, AnEntryThatIsNoFileIsNotThisProgramsAndDoesNotBlock) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("zav_autostart_fifo_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    XdgAutostart a("ZAV Duza", "vn.zav.shot", "/home/u/bin/zav-duza", {"--hidden"}, dir);
    fs::create_directories(a.entry_path().parent_path());
    ASSERT_EQ(::mkfifo(a.entry_path().c_str(), 0600), 0);
    // A FIFO under the temporary name neither blocks the write nor is written through.
    auto tmp = a.entry_path();
    tmp += ".tmp";
    ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0);
    EXPECT_FALSE(a.names_this_program());
    ASSERT_TRUE(a.enable());  // the FIFO is replaced by a real entry
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(a.names_this_program());
    fs::remove(a.entry_path());
    fs::create_directories(a.entry_path());
    EXPECT_FALSE(a.names_this_program());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zav::platform::gtk
