/*
 * Runs write_file_atomically in a test folder and judges it by what is left on disk: the bytes of
 * the target, the temporary name and stray entries. An empty temp path stands for a unique
 * temporary name, while a given path is used as it is; the plain replacement and the failing
 * rename are tried with both. The helper others lists what a call left behind, so a test names the
 * entries it expects and wants nothing else. Failed calls are read through the file, err and
 * replaced members of their error.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/files.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

constexpr Durability kEvery[] = {Durability::None, Durability::File, Durability::FileAndFolder};

// Everything in dir but the given names.
std::vector<fs::path> others(const fs::path& dir, std::initializer_list<std::string> keep) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        bool kept = false;
        for (const auto& k : keep) kept = kept || e.path().filename() == k;
        if (!kept) out.push_back(e.path());
    }
    return out;
}

TEST(WriteFileAtomically, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    for (const Durability d : kEvery) {
        for (const bool unique : {false, true}) {
            const fs::path dir = test::fresh_dir("atomic");
            const fs::path target = dir / "file.bin";
            // The old text is longer than "new", so a write in place without truncation would
            // leave a visible tail in the comparison below.
            test::write_file(target, "old content that is longer");
            const fs::path temp = unique ? fs::path() : dir / "file.bin.tmp";
            ASSERT_TRUE(write_file_atomically(target, temp, "new", d)) << int(d) << unique;
            EXPECT_EQ(test::read_file(target), "new");
            EXPECT_TRUE(others(dir, {"file.bin"}).empty()) << int(d) << unique;
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            // 0044 is the read bit for group and others: mode 0644 gives 0044 here, while 0600,
            // the mode mkstemp gives its files, would give 0. The umask of the test run must leave
            // these two bits alone.
            EXPECT_EQ(st.st_mode & 0044, 0044u) << "readable like any other file, also from a unique temporary";
        }
    }
}

TEST(WriteFileAtomically, ALinkOrAStaleFileAtTheTemporaryNameIsReplacedNotWrittenThrough) {
    const fs::path dir = test::fresh_dir("atomic");
    const fs::path victim = dir / "victim.txt";
    test::write_file(victim, "precious");
    fs::create_symlink(victim, dir / "a.tmp");
    ASSERT_TRUE(write_file_atomically(dir / "a", dir / "a.tmp", "mine", Durability::File));
    EXPECT_EQ(test::read_file(victim), "precious");
    EXPECT_EQ(test::read_file(dir / "a"), "mine");
    // symlink_status looks at the name itself and does not follow it, so even a dangling link
    // would count as left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "a.tmp")));

    // A hard link would be truncated by an open in place; it is unlinked instead.
    fs::create_hard_link(victim, dir / "b.tmp");
    ASSERT_TRUE(write_file_atomically(dir / "b", dir / "b.tmp", "mine", Durability::None));
    EXPECT_EQ(test::read_file(victim), "precious");
}

TEST(WriteFileAtomically, FailuresNameTheirFileAndLeaveTheTargetAsItWas) {
    const fs::path dir = test::fresh_dir("atomic");
    const fs::path target = dir / "keep.png";
    test::write_file(target, "old");

    // The temporary name is taken by a folder: nothing is written, the folder stays.
    fs::create_directories(dir / "keep.tmp" / "inside");
    auto blocked = write_file_atomically(target, dir / "keep.tmp", "new", Durability::FileAndFolder);
    ASSERT_FALSE(blocked);
    // The error names the path whose step failed: the temporary name here, the target in the
    // rename case below.
    EXPECT_EQ(blocked.error().file, dir / "keep.tmp");
    EXPECT_NE(blocked.error().err, 0);
    EXPECT_FALSE(blocked.error().replaced);
    EXPECT_TRUE(fs::is_directory(dir / "keep.tmp" / "inside"));
    EXPECT_EQ(test::read_file(target), "old");

    // The rename fails (the target is a folder that is not empty): the temporary file goes.
    for (const bool unique : {false, true}) {
        const fs::path folder = dir / (unique ? "u" : "f");
        fs::create_directories(folder / "inside");
        const fs::path temp = unique ? fs::path() : dir / "f.tmp";
        auto renamed = write_file_atomically(folder, temp, std::string(100000, 'x'), Durability::File);
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error().file, folder);
        EXPECT_FALSE(renamed.error().replaced);
        EXPECT_TRUE(fs::is_directory(folder / "inside"));
    }
    // One check after both rounds: f.tmp or a unique temporary left in dir would show up here.
    // keep.tmp is expected, being the folder that blocked the first call.
    EXPECT_EQ(others(dir, {"keep.png", "keep.tmp", "u", "f"}), std::vector<fs::path>{});

    // A folder that does not exist: the unique temporary cannot be made either.
    auto missing = write_file_atomically(dir / "no" / "such", {}, "x", Durability::None);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().err, ENOENT);
}

}  // namespace
}  // namespace zav
