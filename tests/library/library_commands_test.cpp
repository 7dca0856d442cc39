/*
 * Drives the library commands end to end: a test writes files and rows, sends a command through
 * the fake framework to the router, then compares the error text, the JSON answer, the events, the
 * test log and what is left on disk. The shared fixture supplies a fresh database, a fresh capture
 * folder set through the settings, and a folder dialog that answers at once. An act first finds
 * the item's row, then checks the file behind it, and only then looks at the act's name, so a
 * vanished file answers "gone" even for an unknown act.
 */
#include "library/library_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "base/test_mode.h"
#include "library/editor_sessions.h"
#include "library/image_codec.h"
#include "library/items.h"
#include "library_env.h"
#include "platform/folder_dialog.h"
#include "shell/database.h"
#include "shell/router.h"
#include "shell/settings.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

// The shell and clipboard acts are checked through their test-log entries, so this binary runs
// in test mode unless told otherwise (a test runs itself again outside it to reach the real
// seams); the flag is read on the first test_mode() call, after static initialisation.
const bool kTestMode = [] {
    ::setenv("ZAV_SHOT_TEST", "1", 0);
    // The initialiser runs for its side effect. The last argument of setenv is 0, so a value
    // already in the environment wins, which is how another run can choose differently.
    return true;
}();

// Answers at once with a preset folder and records who asked. The lock lets a command call it from
// a thread other than the test's. Until an answer is set it is empty, which means the user
// cancelled.
class FakeFolderDialog : public platform::FolderDialog {
public:
    std::optional<fs::path> pick_folder(std::string_view owner_label) override {
        std::lock_guard lock(m_mutex);
        m_owners.emplace_back(owner_label);
        return m_answer;
    }
    void answer(std::optional<fs::path> a) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(a);
    }
    std::vector<std::string> owners() {
        std::lock_guard lock(m_mutex);
        return m_owners;
    }

private:
    std::mutex m_mutex;
    std::optional<fs::path> m_answer;
    std::vector<std::string> m_owners;
};

// The framework and the dialog are members that the platform layer reaches through plain pointers,
// so they must be installed before any command runs.
class LibraryCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no act is tried outside test mode.
        ASSERT_TRUE(kTestMode && test_mode());
        test::library_data_dir();
        platform::set_framework(&m_fw);
        platform::set_folder_dialog(&m_dialog);
        m_fw.add_window("main");
        m_fw.set_invoke_handler(invoke_router);
        register_library_commands();
        reset_database_for_test();
        open_database(test::fresh_dir("cmddb") / "app.db");
        ASSERT_TRUE(database_open());
        m_dir = test::fresh_dir("cmd-capture");
        apply_settings(m_fw, Json{{"app", {{"dir", m_dir.string()}}}});
        // Applying the settings is preparation, not part of a test: its events and any log entries
        // are dropped here, so that tests can compare exact counts and whole logs.
        m_fw.clear_events();
        take_test_log();
    }
    void TearDown() override {
        // The dialog dies with the fixture, so the pointer to it is withdrawn first.
        platform::set_folder_dialog(nullptr);
        reset_database_for_test();
        reset_settings_for_test();
    }

    // The file is written before the row, because storing reads its size and time from the disk.
    // Width, height and duration are stored as 0 even for a real picture, so any true size seen
    // later was decoded from the file.
    LibraryItem add(const std::string& name, const std::string& kind, const std::string& bytes) {
        test::write_file(m_dir / name, bytes);
        auto item = db_upsert_item(m_dir / name, kind, 0, 0, 0);
        EXPECT_TRUE(item);
        return *item;
    }
    LibraryItem add_png(const std::string& name, int w, int h) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 120);
        return add(name, "image", *encode_png(rgb.data(), w, h, 3));
    }
    // Runs one command as the main page would and answers its error text, or "" on success.
    std::string run(const std::string& command, const Json& args = Json::object()) {
        // Waits for the answer, so effects of the command can be checked as soon as this returns.
        // The JSON kept in m_last is replaced by each run.
        auto answer = m_fw.invoke(command, args);
        EXPECT_TRUE(answer->wait());
        m_last = answer->json();
        return answer->is_error() ? answer->text() : std::string();
    }
    std::string act(std::int64_t id, const std::string& what) { return run("lib_act", {{"id", id}, {"act", what}}); }

    test::FakeFramework m_fw;
    FakeFolderDialog m_dialog;
    fs::path m_dir;
    Json m_last;
};

TEST_F(LibraryCommands, ShellActsWriteTheirTestLogEntries) {
    const auto image = add_png("a.png", 30, 20);
    const auto video = add("v.mp4", "video", "mp4 bytes");
    EXPECT_EQ(act(image.id, "open"), "");
    EXPECT_TRUE(m_last.is_null());
    EXPECT_EQ(act(video.id, "folder"), "");
    EXPECT_EQ(act(video.id, "copy"), "");
    EXPECT_EQ(act(image.id, "copy"), "");
    // Copying depends on the kind: a video goes to the clipboard as a file, an image as decoded
    // pixels. The row says 0 x 0, so 30x20 can only come from the picture itself.
    EXPECT_EQ(take_test_log(), (std::vector<std::string>{"open " + image.path, "reveal " + video.path,
                                                          "clip-file " + video.path, "clip-image 30x20"}));
}

TEST_F(LibraryCommands, UnknownActsAndDrawingAVideoAreRefused) {
    const auto image = add_png("a.png", 8, 8);
    const auto video = add("v.mp4", "video", "mp4 bytes");
    EXPECT_EQ(act(video.id, "draw"), "act");
    // Act names are matched exactly, including letter case.
    EXPECT_EQ(act(image.id, "Open"), "act");
    EXPECT_EQ(act(image.id, ""), "act");
    EXPECT_TRUE(take_test_log().empty());
    // Drawing an image opens an editor on it: a session holding the picture and its item, and
    // the window of that session.
    reset_editor_sessions_for_test();
    EXPECT_EQ(act(image.id, "draw"), "");
    // The count of 1 and the label "editor-1" both rely on the reset just above; sessions left by
    // another test would shift them.
    ASSERT_EQ(editor_session_count(), 1u);
    const auto session = find_editor_session("editor-1");
    ASSERT_TRUE(session && session->image && session->item);
    EXPECT_EQ(session->item->id, image.id);
    EXPECT_EQ(session->image->w, 8);
    EXPECT_EQ(session->image->h, 8);
    EXPECT_NE(m_fw.fake_window("editor-1"), nullptr);
    // Sessions outlive the fixture, so this one is dropped for the tests that follow.
    reset_editor_sessions_for_test();
}

// No row was removed, so no lib-del is sent, unlike the case of a listed item whose file has
// vanished.
TEST_F(LibraryCommands, AnUnknownIdIsGoneAndTellsNobody) {
    EXPECT_EQ(act(4242, "open"), "gone");
    EXPECT_TRUE(m_fw.events_named("lib-del").empty());
    EXPECT_TRUE(take_test_log().empty());
}

TEST_F(LibraryCommands, AnyActOnAVanishedFileRemovesTheItem) {
    // "nonsense" answers "gone" and not "act", which shows that the file is checked before the
    // act's name.
    for (const char* what : {"open", "nonsense"}) {
        const auto item = add_png("gone.png", 4, 4);
        fs::create_directories(thumb_path(item.id).parent_path());
        test::write_file(thumb_path(item.id), "jpeg");
        fs::remove(item.path);
        m_fw.clear_events();
        EXPECT_EQ(act(item.id, what), "gone") << what;
        EXPECT_FALSE(db_get_item(item.id));
        EXPECT_FALSE(fs::exists(thumb_path(item.id)));
        auto dels = m_fw.events_named("lib-del");
        ASSERT_EQ(dels.size(), 1u);
        EXPECT_EQ(dels[0].payload, Json(item.id));
    }
    EXPECT_TRUE(take_test_log().empty());
}

// A file swapped behind a listed row for a link, a folder or a FIFO is gone: no act reaches
// what now stands under its name, and the row is dropped.
TEST_F(LibraryCommands, AFileSwappedBehindAListedRowIsGone) {
    const auto outside_dir = test::fresh_dir("cmd-outside");
    const auto outside = outside_dir / "private.png";
    std::vector<std::uint8_t> rgb(6 * 6 * 3, 7);
    test::write_file(outside, *encode_png(rgb.data(), 6, 6, 3));
    const std::string outside_bytes = test::read_file(outside);
    struct Swap {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    // Each of the three swaps is tried with five acts, 15 rounds in all. The file inside the
    // folder makes it one that a plain, non-recursive removal could not delete.
    const Swap swaps[] = {
        {"link to a picture outside", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
        {"folder", [](const fs::path& p) {
             fs::create_directories(p);
             test::write_file(p / "keep.txt", "mine");
         }},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& swap : swaps) {
        for (const char* what : {"copy", "draw", "trash", "open", "folder"}) {
            SCOPED_TRACE(std::string(swap.name) + " / " + what);
            // Added anew in every round, since the round before dropped the row and cleared the
            // path.
            const auto item = add_png("swapped.png", 6, 6);
            fs::remove(item.path);
            swap.make(item.path);
            m_fw.clear_events();
            EXPECT_EQ(act(item.id, what), "gone");
            EXPECT_FALSE(db_get_item(item.id));
            EXPECT_EQ(m_fw.events_named("lib-del").size(), 1u);
            EXPECT_TRUE(take_test_log().empty());
            // symlink_status looks at the link itself; a plain exists would follow it and report
            // on the picture outside.
            EXPECT_TRUE(fs::exists(fs::symlink_status(item.path)));  // nothing was moved away
            EXPECT_EQ(test::read_file(outside), outside_bytes);
            // Removes the link and not its target, so the outside picture survives for the next
            // round.
            fs::remove_all(item.path);
        }
    }
    EXPECT_FALSE(fs::exists(data_dir() / "test-trash" / "swapped.png"));
}

// Many trashes of one item at once: one moves the file, every other finds it gone.
TEST_F(LibraryCommands, ParallelTrashesOfOneItemAnswerOnceAndGoneOtherwise) {
    const auto item = add_png("raced.png", 4, 4);
    std::vector<std::thread> threads;
    std::mutex m;
    std::vector<std::string> answers;
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&] {
            // Calls lib_act directly: run() writes m_last without a lock, so the threads could not
            // share it.
            auto done = lib_act(m_fw, item.id, "trash");
            std::lock_guard lock(m);
            answers.push_back(done ? std::string() : done.error());
        });
    for (auto& t : threads) t.join();
    // Exactly one of the 50 threads succeeds and the other 49 find the item gone; any other split
    // would mean a double move or a different error.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), ""), 1);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "gone"), 49);
    EXPECT_FALSE(db_get_item(item.id));
    EXPECT_TRUE(fs::exists(data_dir() / "test-trash" / "raced.png"));
    // The trash lies under the data folder and not in the per-test folder, so the moved file is
    // taken out by hand.
    fs::remove(data_dir() / "test-trash" / "raced.png");
}

TEST_F(LibraryCommands, CopyOrDrawOfAnUndecodableImageAnswersTheDecoderText) {
    const auto item = add("broken.png", "image", "not a picture");
    const auto copied = act(item.id, "copy");
    // The file is there, just not decodable, so the item is not treated as gone. Drawing must fail
    // with the same text as copying.
    EXPECT_FALSE(copied.empty());
    EXPECT_NE(copied, "gone");
    EXPECT_EQ(act(item.id, "draw"), copied);
    EXPECT_TRUE(take_test_log().empty());
}

TEST_F(LibraryCommands, TrashMovesTheFileAndDropsTheItem) {
    const auto item = add_png("bin.png", 4, 4);
    // The row may be dropped only once the file has moved; the next test holds the other half of
    // this rule, a failed move that keeps both.
    EXPECT_EQ(act(item.id, "trash"), "");
    EXPECT_FALSE(fs::exists(item.path));
    EXPECT_TRUE(fs::exists(data_dir() / "test-trash" / "bin.png"));
    EXPECT_FALSE(db_get_item(item.id));
    auto dels = m_fw.events_named("lib-del");
    ASSERT_EQ(dels.size(), 1u);
    EXPECT_EQ(dels[0].payload, Json(item.id));
}

TEST_F(LibraryCommands, ATrashThatRefusesKeepsTheItem) {
    const auto item = add_png("kept.png", 4, 4);
    // A file where the trash folder should be makes every move fail.
    const auto trash = data_dir() / "test-trash";
    const auto aside = data_dir() / "test-trash.aside";
    std::error_code ec;
    // The error code keeps this from throwing when no trash folder exists yet; in that case
    // nothing is set aside, and the restore below is skipped.
    fs::rename(trash, aside, ec);
    test::write_file(trash, "in the way");
    const auto answer = act(item.id, "trash");
    // The blocking file has to go before the real folder can take its name back. This is done
    // ahead of the checks, so the trash is usable again whatever they find.
    fs::remove(trash);
    if (fs::exists(aside)) fs::rename(aside, trash);
    EXPECT_FALSE(answer.empty());
    EXPECT_TRUE(fs::exists(item.path));
    EXPECT_TRUE(db_get_item(item.id));
    EXPECT_TRUE(m_fw.events_named("lib-del").empty());
}

TEST_F(LibraryCommands, WithoutADatabaseActsAreGoneAndTheListFails) {
    const auto item = add_png("a.png", 4, 4);
    reset_database_for_test();
    // The file still exists, but without a database its row cannot be found, so the act reports
    // "gone", while listing passes on the database's own error.
    EXPECT_EQ(act(item.id, "open"), "gone");
    EXPECT_EQ(run("lib_list"), "CSDL chua mo");
}

TEST_F(LibraryCommands, ListAnswersTheItemsAsJson) {
    const auto item = add_png("a.png", 4, 4);
    EXPECT_EQ(run("lib_list"), "");
    ASSERT_TRUE(m_last.is_array());
    ASSERT_EQ(m_last.size(), 1u);
    EXPECT_EQ(m_last[0]["id"], item.id);
    EXPECT_EQ(m_last[0]["name"], "a.png");
    EXPECT_EQ(m_last[0].size(), 9u);
}

TEST_F(LibraryCommands, DirOpenCreatesTheFolderAndLogsIt) {
    // Two levels are missing, so the command has to create parents as well.
    const auto folder = m_dir / "not" / "yet";
    apply_settings(m_fw, Json{{"app", {{"dir", folder.string()}}}});
    EXPECT_EQ(run("dir_open"), "");
    EXPECT_TRUE(m_last.is_null());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(take_test_log(), (std::vector<std::string>{"open-dir " + folder.string()}));
}

// Cancelling is not an error: the command succeeds with null, and the setting stays as it was. The
// recorded owner is the label of the window that asked.
TEST_F(LibraryCommands, DirPickCancelledChangesNothing) {
    m_dialog.answer(std::nullopt);
    EXPECT_EQ(run("dir_pick"), "");
    EXPECT_TRUE(m_last.is_null());
    EXPECT_EQ(app_text("dir"), m_dir.string());
    EXPECT_TRUE(m_fw.events_named("settings-changed").empty());
    EXPECT_EQ(m_dialog.owners(), (std::vector<std::string>{"main"}));
}

TEST_F(LibraryCommands, DirPickStoresAndAnswersTheChosenFolder) {
    const auto chosen = test::fresh_dir("chosen");
    m_dialog.answer(chosen);
    EXPECT_EQ(run("dir_pick"), "");
    EXPECT_EQ(m_last, Json(chosen.string()));
    EXPECT_EQ(app_text("dir"), chosen.string());
    // One choice sends one event, and its payload already carries the new folder, so listeners
    // need not ask for it.
    auto changed = m_fw.events_named("settings-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].payload["app"]["dir"], chosen.string());
}

}  // namespace
}  // namespace zav
