/*
 * Writes lines through log_line and reads the file back to check their format, rotation, behaviour
 * with several threads, and the cases in which a line is dropped. The fixture points the
 * process-wide data folder at a private one, because log_line takes no path and writes to
 * logs/app.log under that folder. That slot keeps its first value, so it must be reset before each
 * change. The tests of elapsed_ms and test mode need no folder and run without the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "base/test_mode.h"
#include "support/files.h"
#include "support/times.h"

namespace fs = std::filesystem;
using zav::test::read_file;
using namespace zav;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(::testing::TempDir()) / ("zav-log-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "logs");
        // Read before the reset, which would lose it.
        m_previous = data_dir();
        reset_data_dir_for_test();
        ASSERT_TRUE(set_data_dir(m_dir));
    }
    // The other suites of this binary keep the folder they found.
    void TearDown() override {
        reset_data_dir_for_test();
        // "." is what data_dir() answers while nothing is set, so in that case the slot is left
        // empty.
        if (m_previous != fs::path(".")) set_data_dir(m_previous);
        fs::remove_all(m_dir);
    }
    fs::path log_file() const { return m_dir / "logs" / "app.log"; }
    fs::path m_dir;
    fs::path m_previous;
};

TEST_F(LogTest, LineHasTimeLevelAndMessage) {
    log_line("INFO", "khoi dong ZAV Duza 0.1.1");
    const std::string text = read_file(log_file());
    // regex_match has to cover the whole text, so this also proves that the file holds exactly one
    // line with its newline.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[INFO\] khoi dong ZAV Duza 0\.1\.1\n)")))
        << text;
}

TEST_F(LogTest, FormatUsesLocalTimeStamp) {
    std::tm tm = test::local_tm(2026, 3, 1, 9, 5, 7);
    // mktime reads the fields as local time and the formatter writes local time, so the expected
    // text holds in any time zone. A newline inside the message is kept as it is.
    EXPECT_EQ(format_log_line("LOI", "a\nb", std::mktime(&tm)), "2026-03-01 09:05:07 [LOI] a\nb\n");
}

// Rotation happens only past 1 MiB, before the next line, and replaces an older app.log.1.
TEST_F(LogTest, RotatesOnlyPastOneMebibyte) {
    struct Case {
        std::uintmax_t size;
        bool rotates;
    };
    // The two sizes sit on either side of the limit: exactly kLogRotateBytes still appends, one
    // byte more rotates.
    for (const Case c : {Case{kLogRotateBytes, false}, Case{kLogRotateBytes + 1, true}}) {
        SCOPED_TRACE(c.size);
        fs::remove(m_dir / "logs" / "app.log.1");
        { std::ofstream(m_dir / "logs" / "app.log.1") << "old generation"; }
        {
            std::ofstream out(log_file(), std::ios::binary | std::ios::trunc);
            out << std::string(c.size, 'x');
        }
        log_line("INFO", "next");
        if (c.rotates) {
            // The old file moves whole and without the new line. The fresh log holds that line
            // alone, 32 bytes: 19 for the time, 8 for the level with its spaces, 4 for "next" and
            // the newline.
            EXPECT_EQ(fs::file_size(m_dir / "logs" / "app.log.1"), c.size);
            EXPECT_LT(fs::file_size(log_file()), 100u);
        } else {
            EXPECT_EQ(read_file(m_dir / "logs" / "app.log.1"), "old generation");
            EXPECT_GT(fs::file_size(log_file()), c.size);
        }
    }
}

TEST_F(LogTest, MissingLogsFolderDropsLinesSilently) {
    // The writer does not create the folder again; the line is lost without an error.
    fs::remove_all(m_dir / "logs");
    log_line("LOI", "lost");
    EXPECT_FALSE(fs::exists(log_file()));
}

// Something other than a regular file under the log's name loses the line at once: a FIFO
// does not block the writer, a planted link is not written through.
TEST_F(LogTest, ALogThatIsNotARegularFileLosesTheLine) {
    ASSERT_EQ(::mkfifo(log_file().c_str(), 0600), 0);
    log_line("LOI", "lost in a fifo");
    fs::remove(log_file());
    const fs::path target = m_dir / "elsewhere.txt";
    test::write_file(target, "mine");
    fs::create_symlink(target, log_file());
    log_line("LOI", "lost at a link");
    EXPECT_EQ(read_file(target), "mine");
    fs::remove(log_file());
    fs::create_directories(log_file());
    log_line("LOI", "lost at a folder");
    // An empty folder shows that no file was made inside it in place of the log.
    EXPECT_TRUE(fs::is_empty(log_file()));
}

TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) log_line("INFO", std::string(100, static_cast<char>('a' + t)));
        });
    for (auto& th : threads) th.join();
    std::istringstream in(read_file(log_file()));
    std::string line;
    int count = 0;
    // The back-reference demands one letter 100 times over, so a line mixed from two threads
    // fails. With 8 threads of 200 lines, 1600 must arrive.
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[INFO\] ([a-h])\1{99})");
    while (std::getline(in, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    }
    EXPECT_EQ(count, 1600);
}

TEST_F(LogTest, DataDirSlotKeepsFirstValue) {
    // The fixture has filled the slot already, so a second folder is refused and the first stays.
    EXPECT_FALSE(set_data_dir("/elsewhere"));
    EXPECT_EQ(data_dir(), m_dir);
    EXPECT_EQ(data_dir_join("settings.json"), m_dir / "settings.json");
    reset_data_dir_for_test();
    EXPECT_EQ(data_dir(), fs::path("."));
}

TEST(LogTimed, MillisecondsAreTruncated) {
    using namespace std::chrono;
    EXPECT_EQ(elapsed_ms(milliseconds(1500)), 1500u);
    // 1,999,999 ns is just short of 2 ms and gives 1, as the fraction is cut and not rounded.
    EXPECT_EQ(elapsed_ms(nanoseconds(1'999'999)), 1u);
    EXPECT_EQ(elapsed_ms(seconds(3) + nanoseconds(999'999)), 3000u);
    // A negative duration gives 0 instead of wrapping round to a huge unsigned number.
    EXPECT_EQ(elapsed_ms(-seconds(1)), 0u);
}

TEST(TestModeFlag, OnlyExactlyOneCounts) {
    EXPECT_TRUE(test_mode_from_env("1"));
    for (const char* v : {"0", "true", "01", "1 ", " 1", ""}) EXPECT_FALSE(test_mode_from_env(v)) << v;
    // Null is what getenv gives for a variable that is not set.
    EXPECT_FALSE(test_mode_from_env(nullptr));
}

TEST(TestModeFlag, TestLogOutsideTestModeStoresNothing) {
    // The mode holds for the whole run, so the test is skipped where its premise is not met.
    if (test_mode()) GTEST_SKIP() << "suite runs in test mode";
    EXPECT_FALSE(test_log("clip-image 1x1"));
    EXPECT_TRUE(take_test_log().empty());
}

}  // namespace
