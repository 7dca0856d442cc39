/*
 * Covers the way of a capture to disk: building a name, reserving it with an empty file, finding
 * the pictures folder, replacing the reservation with the real bytes, and save_shot, which also
 * records a database row. The first tests call these steps directly in fresh folders. The SaveShot
 * fixture runs them together on a fake framework, with a database and settings that are shared by
 * the process and therefore reset after each test. The error texts compared here are exact, so a
 * changed wording fails the tests.
 */
#include "library/capture_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "support/fake_framework.h"
#include "library/image_codec.h"
#include "library_env.h"
#include "shell/database.h"
#include "shell/settings.h"
#include "support/times.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

// A fixed moment lets names be compared literally; its one-digit month, day, minute and second
// also show the zero padding.
std::tm fixed_time() { return test::local_tm(2025, 3, 7, 14, 5, 9); }

// A reservation is an empty file, which is what makes the next call see the name as taken. The
// first name has no number and the second gets (2), so one base name and extension allow 999
// files.
TEST(CaptureNames, FollowDateTimeAndNumberUpTo999) {
    const auto dir = test::fresh_dir("names") / "new" / "sub";  // created with its parents
    const std::string base = capture_base_name(fixed_time(), "");
    EXPECT_EQ(base, "ZAV Duza 2025-03-07 14-05-09");
    EXPECT_EQ(capture_base_name(fixed_time(), " tag"), "ZAV Duza 2025-03-07 14-05-09 tag");

    auto first = reserve_capture_file(dir, base, "png");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->filename(), "ZAV Duza 2025-03-07 14-05-09.png");
    EXPECT_EQ(fs::file_size(*first), 0u);
    auto second = reserve_capture_file(dir, base, "png");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "ZAV Duza 2025-03-07 14-05-09 (2).png");
    // Another extension has its own sequence.
    EXPECT_EQ(reserve_capture_file(dir, base, "mp4")->filename(), "ZAV Duza 2025-03-07 14-05-09.mp4");

    // Take every number up to 998 directly, then the reservation finds the last free one.
    for (int i = 3; i <= 998; ++i) test::write_file(dir / (base + " (" + std::to_string(i) + ").png"), "");
    // The plain name and (2) to (998) now exist, which leaves (999) as the single free name.
    auto last = reserve_capture_file(dir, base, "png");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->filename(), "ZAV Duza 2025-03-07 14-05-09 (999).png");
    // With (999) taken too, the answer is an error, not a number 1000.
    auto full = reserve_capture_file(dir, base, "png");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "ten file");
}

TEST(CaptureNames, TwoThreadsInTheSameSecondGetDistinctNames) {
    const auto dir = test::fresh_dir("race");
    const std::string base = capture_base_name(fixed_time(), "");
    // Each thread appends to its own vector, so no lock is needed; the vectors are read after both
    // joins.
    std::vector<fs::path> got[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < 100; ++i)
                if (auto p = reserve_capture_file(dir, base, "png")) got[t].push_back(*p);
        });
    for (auto& th : threads) th.join();
    std::set<fs::path> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    // The sum shows that no reservation failed, as failures are skipped in the loop; the set size
    // shows that no name was handed out twice.
    EXPECT_EQ(got[0].size() + got[1].size(), 200u);
    EXPECT_EQ(all.size(), 200u);
}

TEST(CaptureNames, FolderThatCannotBeMadeNamesItself) {
    const auto root = test::fresh_dir("blocked");
    // A regular file stands where a parent folder is needed, so `sub` cannot be created.
    test::write_file(root / "file", "x");
    auto r = reserve_capture_file(root / "file" / "sub", "b", "png");
    ASSERT_FALSE(r);
    // rfind with position 0 matches at the start only, so the text must begin with the folder's
    // path.
    EXPECT_EQ(r.error().rfind((root / "file" / "sub").string() + ": ", 0), 0u) << r.error();
}

TEST(XdgPictures, ReadsUserDirsFreshOnEachCall) {
    const auto home = test::fresh_dir("home");
    const auto config = home / "cfg";
    fs::create_directories(config);
    const char* old_home = std::getenv("HOME");
    // The value is copied before setenv, which may invalidate what getenv returned. The pointer
    // itself is used later just to tell an unset variable from an empty one.
    const std::string saved_home = old_home ? old_home : "";
    const char* old_cfg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_cfg = old_cfg ? old_cfg : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    EXPECT_FALSE(xdg_pictures_dir());  // no file
    test::write_file(config / "user-dirs.dirs", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(xdg_pictures_dir(), home / "Bilder");
    // In the file the inner quotes are written as \" and the reader must return them without the
    // backslashes.
    test::write_file(config / "user-dirs.dirs", "XDG_PICTURES_DIR=\"/srv/My \\\"Pics\\\"\"\n");
    EXPECT_EQ(xdg_pictures_dir(), fs::path("/srv/My \"Pics\""));
    test::write_file(config / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/\"\n");
    EXPECT_FALSE(xdg_pictures_dir());  // switched off
    // A FIFO there without a writer is no file of settings: it is not waited on.
    fs::remove(config / "user-dirs.dirs");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that simply
    // opened it would hang here.
    ASSERT_EQ(::mkfifo((config / "user-dirs.dirs").c_str(), 0600), 0);
    EXPECT_FALSE(xdg_pictures_dir());

    // A variable that was unset is removed again, not left as an empty string, because the
    // environment is shared with the other tests of the process.
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
    if (old_cfg) ::setenv("XDG_CONFIG_HOME", saved_cfg.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

TEST(WriteCaptureFile, ReplacesTheReservationOrLeavesNoPartialFile) {
    const auto dir = test::fresh_dir("atomic");
    const auto path = dir / "shot.png";
    // The empty file plays the part of the reservation that the write replaces.
    test::write_file(path, "");
    ASSERT_TRUE(write_capture_file(path, "payload"));
    EXPECT_EQ(test::read_file(path), "payload");
    EXPECT_FALSE(fs::exists(dir / "shot.png.tmp"));

    // A rename that fails (here: the target has become a non-empty folder) must leave neither
    // a partial final file nor the temporary one.
    const auto blocked = dir / "blocked.png";
    fs::create_directories(blocked / "inside");
    auto r = write_capture_file(blocked, std::string(100000, 'x'));
    ASSERT_FALSE(r);
    EXPECT_FALSE(fs::exists(dir / "blocked.png.tmp"));
    EXPECT_TRUE(fs::is_directory(blocked));
}

// save_shot with a real database and settings, the capture folder in a temporary `dir`.
class SaveShot : public ::testing::Test {
protected:
    void SetUp() override {
        test::library_data_dir();
        platform::set_framework(&m_fw);
        m_dir = test::fresh_dir("shots");
        // Database state outlives a single test, so it is cleared before this test opens its own
        // in a fresh folder.
        reset_database_for_test();
        open_database(test::fresh_dir("db") / "app.db");
        ASSERT_TRUE(database_open());
        set_app({{"dir", m_dir.string()}, {"format", "png"}});
    }
    void TearDown() override {
        reset_database_for_test();
        reset_settings_for_test();
    }
    // Callers pass just the keys they change. The format test relies on this: it sets `format`
    // alone and still expects its files in the `dir` given by SetUp.
    void set_app(const Json& app) { apply_settings(m_fw, Json{{"app", app}}); }
    // Lists the top level of the folder in no particular order, so callers compare counts or look
    // at each entry.
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(m_dir)) out.push_back(e.path());
        return out;
    }

    test::FakeFramework m_fw;
    fs::path m_dir;
};

TEST_F(SaveShot, WritesEachFormatRecordsTheRowAndDecodesBack) {
    const CapturedImage img = test::screen_like_image(40, 30);
    // Pairs of setting and resulting extension. The match is exact: "jpeg", "JPG" and an empty
    // setting all fall back to png.
    const std::pair<const char*, const char*> cases[] = {
        {"png", "png"}, {"jpg", "jpg"}, {"webp", "webp"}, {"jpeg", "png"}, {"JPG", "png"}, {"", "png"}};
    for (const auto& [format, ext] : cases) {
        set_app({{"format", format}});
        auto item = save_shot(img);
        ASSERT_TRUE(item) << format << ": " << item.error();
        const fs::path path = item->path;
        EXPECT_EQ(path.parent_path(), m_dir);
        EXPECT_EQ(path.extension(), std::string(".") + ext) << format;
        EXPECT_EQ(item->name, path.filename().string());
        EXPECT_EQ(item->kind, "image");
        EXPECT_EQ(item->w, 40);
        EXPECT_EQ(item->h, 30);
        EXPECT_EQ(item->size, static_cast<std::int64_t>(fs::file_size(path)));
        auto back = load_image_file(path);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ((*back)->w, 40);
        // JPEG loses detail, so its pixels are not compared; PNG and WebP must return them
        // unchanged.
        if (std::string(ext) != "jpg") {
            EXPECT_EQ((*back)->pixels, img.pixels) << format;
        }
    }
    for (const auto& f : files()) EXPECT_NE(f.extension(), ".tmp");
}

TEST_F(SaveShot, EncoderFailureLeavesNoFile) {
    set_app({{"format", "webp"}});
    CapturedImage bad;
    // One pixel over the WebP limit. The height of 1 keeps the buffer small, and the buffer has
    // the right length, so the side is the only thing wrong.
    bad.w = kMaxWebpSide + 1;
    bad.h = 1;
    bad.pixels.resize(static_cast<std::size_t>(bad.w) * 4);
    auto saved = save_shot(bad);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with(kWebpTooLargeText)) << saved.error();
    // Neither the reservation nor a temporary file may remain.
    EXPECT_TRUE(files().empty());
}

// The file is written even though its row cannot be, so a database failure does not cost the user
// the picture.
TEST_F(SaveShot, ClosedDatabaseKeepsTheFileAndReportsIt) {
    reset_database_for_test();
    auto item = save_shot(test::screen_like_image(8, 8));
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error(), "CSDL chua mo");
    const auto left = files();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_GT(fs::file_size(left[0]), 0u);
    // Decoding proves that a complete PNG was kept, not just the reservation or a part of the
    // file.
    EXPECT_TRUE(decode_image(test::read_file(left[0]), "png"));
}

TEST_F(SaveShot, FolderSettingIsCreatedWithParents) {
    const auto nested = m_dir / "a" / "b";
    set_app({{"dir", nested.string()}});
    // The two missing levels, `a` and `b`, must exist once the save is done.
    EXPECT_EQ(output_dir(), nested);
    ASSERT_TRUE(save_shot(test::screen_like_image(4, 4)));
    EXPECT_TRUE(fs::is_directory(nested));
}

}  // namespace
}  // namespace zav
