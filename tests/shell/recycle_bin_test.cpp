#include "shell/recycle_bin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/log.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

fs::path make_temp_dir(const fs::path& parent, const std::string& name) {
    fs::create_directories(parent);
    std::string tmpl = (parent / (name + "-XXXXXX")).string();
    const char* made = ::mkdtemp(tmpl.data());
    return made ? fs::path(made) : fs::path(tmpl);
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user data folder the trash lives under: the test script's temporary one, or one of our
// own when none is set (never the machine's real home).
fs::path user_data_home() {
    static const fs::path dir = [] {
        if (const char* set = std::getenv("XDG_DATA_HOME"); set && *set) return fs::path(set);
        const fs::path own = make_temp_dir(::testing::TempDir(), "xdg-data");
        ::setenv("XDG_DATA_HOME", own.c_str(), 1);
        return own;
    }();
    return dir;
}

// The data directory of this binary (the slot is filled once per process, maybe by another
// test); logs go to its "logs" folder.
fs::path logs_dir() {
    set_data_dir(make_temp_dir(::testing::TempDir(), "zav-data"));
    const fs::path logs = data_dir() / "logs";
    fs::create_directories(logs);
    return logs;
}

TEST(RecycleBin, MovesARealFileToTheFreedesktopTrash) {
    const fs::path home = user_data_home();
    // Beside the trash, on the same file system, so the home trash is the one used.
    const fs::path dir = make_temp_dir(home, "zav-recycle");
    const fs::path file = dir / "ZAV Duza trash me.png";
    write(file, "pixels");
    ASSERT_TRUE(move_to_recycle_bin(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(home / "Trash" / "info" / "ZAV Duza trash me.png.trashinfo"));
    EXPECT_EQ(read(home / "Trash" / "files" / "ZAV Duza trash me.png"), "pixels");
}

TEST(RecycleBin, MissingFileFailsAndIsLogged) {
    user_data_home();
    const fs::path logs = logs_dir();
    const fs::path missing = make_temp_dir(::testing::TempDir(), "zav-none") / "nothing.png";
    auto r = move_to_recycle_bin(missing);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    const std::string log = read(logs / "app.log");
    EXPECT_NE(log.find("[LOI] dua vao Thung rac loi " + missing.string() + ": " + r.error()), std::string::npos) << log;
}

TEST(RecycleBin, TestTrashReplacesAFileOfTheSameName) {
    logs_dir();
    const fs::path a = make_temp_dir(::testing::TempDir(), "zav-a") / "same.png";
    const fs::path b = make_temp_dir(::testing::TempDir(), "zav-b") / "same.png";
    write(a, "first");
    write(b, "second");
    ASSERT_TRUE(move_to_test_trash(a));
    ASSERT_TRUE(move_to_test_trash(b));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(read(data_dir_join("test-trash") / "same.png"), "second");
    EXPECT_FALSE(move_to_test_trash(a));  // gone: the rename's error comes back
}

}  // namespace
}  // namespace zav
