/*
 * Checks both directions of the editor's pixel traffic: a session's image going out as a size
 * header plus RGBA bytes, and edited RGBA bytes coming back to be copied, saved as a new capture
 * or written over the old file. The plain tests call the converters directly. The fixture tests
 * open an editor session, send a body with size and act headers through the command router, then
 * look at the answer, the capture folder, the lib-add events and the item bound to the session.
 * The clipboard branch runs only outside test mode, so its test starts itself again in a child
 * process.
 */
#include "library/editor_transfer.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/test_mode.h"
#include "editor_env.h"
#include "library/capture_files.h"
#include "library/editor_sessions.h"
#include "library/image_codec.h"
#include "library/items.h"
#include "library_env.h"
#include "platform/clipboard.h"
#include "shell/database.h"
#include "shell/settings.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using test::counting_image;

// Appends one char at a time, so zero bytes stay in the string, where a plain literal would end at
// the first one. The cast lets values above 127, such as 0xff, be written as ints.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(EditorLoad, AnswersLittleEndianSizeThenOpaqueRgbaPixels) {
    // The input is blue, green, red, alpha: {1, 2, 3, 0} leaves as 3, 2, 1, 0xff. The alphas 0 and
    // 7 are both replaced by 0xff, and the origin (5, 6) appears nowhere in the answer.
    auto image = make_image(5, 6, 2, 1, {1, 2, 3, 0, 4, 5, 6, 7}).value();
    EXPECT_EQ(editor_pixel_bytes(*image), bytes({2, 0, 0, 0, 1, 0, 0, 0, 3, 2, 1, 0xff, 6, 5, 4, 0xff}));

    // A width of 300 is 0x012c and needs two bytes, so a swapped byte order shows here, as it
    // could in the low byte alone for small sizes.
    auto wide = counting_image(300, 2);
    const std::string answer = editor_pixel_bytes(*wide);
    ASSERT_EQ(answer.size(), 8u + 300 * 2 * 4);
    EXPECT_EQ(answer.substr(0, 8), bytes({0x2c, 0x01, 0, 0, 2, 0, 0, 0}));
    // Offset of the last pixel in the answer. Its red at `last` must equal the source byte two
    // before the end, and its blue at `last + 2` the one four before the end.
    const std::size_t last = answer.size() - 4;
    const auto& px = wide->pixels;
    EXPECT_EQ(static_cast<std::uint8_t>(answer[last]), px[px.size() - 2]);
    EXPECT_EQ(static_cast<std::uint8_t>(answer[last + 2]), px[px.size() - 4]);
    EXPECT_EQ(static_cast<std::uint8_t>(answer[last + 3]), 0xff);
}

TEST(EditorExportHeaders, SizesParseAsStrictSigned32BitDecimals) {
    // Text that is not wholly a signed decimal gives 0, and so does one past the range: 2147483648
    // is not clamped to the maximum. The minimum is written as a subtraction because 2147483648 is
    // no int literal. Zero doubles as the failure value, which works because an export refuses a
    // zero size anyway.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"2", 2},          {"+2", 2},        {"-2", -2},     {"0", 0},         {" 2", 0},
        {"2 ", 0},         {"two", 0},       {"", 0},        {"+", 0},         {"-", 0},
        {"2147483647", 2147483647},          {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
        {"99999999999999999999", 0},         {"1e3", 0},     {"0x10", 0},      {"007", 7},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_size_header(text), value) << '"' << text << '"';
    // The explicit length keeps the zero byte in the string; built from the bare literal it would
    // be "2" and parse as 2.
    EXPECT_EQ(parse_size_header(std::string("2\0", 2)), 0);
    // A two-byte UTF-8 character holds no ASCII digit, so it counts as bad text.
    EXPECT_EQ(parse_size_header("\xc2\xb2"), 0);
}

// Runs the current test again in a child process of this binary outside test mode, where the
// real clipboard seam is used; answers whether it passed there.
bool passes_outside_test_mode() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name together select just this one test in the child.
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    // On Linux this link leads to the running binary, whatever path or working directory it was
    // started with.
    std::string self = "/proc/self/exe";
    // The inherited setting is dropped before the new one is added, since with two entries of one
    // name it would be up to the reader which one wins.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("ZAV_SHOT_TEST=")) env.emplace_back(*e);
    env.emplace_back("ZAV_SHOT_TEST=0");
    // These pointers lead into the strings of `env`, so `env` must be complete by now: growing it
    // later could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn answers an error number, not -1. A child that cannot be started or waited for
    // counts as not passed.
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    // The exit code means something only after a normal exit, so a child killed by a signal is
    // sorted out first and counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Records what the clipboard was given, for runs outside test mode.
class FakeClipboard : public platform::Clipboard {
public:
    // The forms are producers: each is called here and its result copied, so a test can decode the
    // bytes after the export has returned.
    platform::ClipboardResult set_image(platform::ClipboardForm png, platform::ClipboardForm bmp,
                                        std::chrono::milliseconds) override {
        m_png = *png();
        m_bmp = *bmp();
        ++m_calls;
        return {};
    }
    // Accepts files and forgets them; m_calls counts images only.
    platform::ClipboardResult set_files(std::vector<fs::path>, bool, std::chrono::milliseconds) override {
        return {};
    }
    std::string m_png, m_bmp;
    int m_calls = 0;
};

// Exports against a real database and a temporary capture folder.
class EditorExport : public test::EditorTest {
protected:
    // Puts the fixture's own clipboard, database and folder in place after the base set-up. The
    // clipboard is registered by address, so TearDown has to take it out again before the fixture
    // is destroyed.
    void SetUp() override {
        test::EditorTest::SetUp();
        test::library_data_dir();
        platform::set_clipboard(&m_clipboard);
        reset_database_for_test();
        open_database(test::fresh_dir("editordb") / "app.db");
        ASSERT_TRUE(database_open());
        m_dir = test::fresh_dir("editor-shots");
        // Points saving at m_dir, where files() looks, and fixes the format to PNG, which the
        // tests of "new" rely on when they decode the result.
        apply_settings(m_fw, Json{{"app", {{"dir", m_dir.string()}, {"format", "png"}}}});
    }
    // The order matters: the row ids that name the thumbnails can be read only while the database
    // is still open, so the thumbnails go before the resets.
    void TearDown() override {
        test::EditorTest::TearDown();
        // The thumbnails live in the data directory that the whole binary shares; those of this
        // test's rows go with its database.
        (void)with_db([](sqlite3* db) -> Result<int> {
            auto stmt = cached_statement(db, kSqlAllItems);
            if (!stmt) return fail(stmt.error());
            while (sqlite3_step(*stmt) == SQLITE_ROW) {
                // With an error code the removal does not throw for a row that never got a
                // thumbnail.
                std::error_code ec;
                fs::remove(thumb_path(sqlite3_column_int64(*stmt, 0)), ec);
            }
            // The statement belongs to the cache, so it is reset for its next user and not
            // finalized.
            sqlite3_reset(*stmt);
            return 0;
        });
        platform::set_clipboard(nullptr);
        reset_database_for_test();
        reset_settings_for_test();
    }

    // A library file with its row.
    LibraryItem library_file(const std::string& name, const std::string& content = "old") {
        const fs::path path = m_dir / name;
        test::write_file(path, content);
        auto item = db_upsert_item(path, "image", 2, 1, 0);
        // An ASSERT cannot be used in a function that returns a value. A failed insert is
        // therefore recorded here and an empty item returned, and the test runs on.
        EXPECT_TRUE(item) << (item ? "" : item.error());
        return item.value_or(LibraryItem{});
    }

    // The page's export: rgba pixels of w x h with the act.
    test::RecordingResponderPtr send(const std::string& label, std::string body, const std::string& w, const std::string& h,
                               std::optional<std::string> act) {
        // The two names differ in case, so a lookup that minded case would miss one of the sizes.
        // Without an act the header is left out altogether, which is not the same as sending it
        // empty.
        std::map<std::string, std::string> headers{{"X-W", w}, {"x-h", h}};
        if (act) headers["x-act"] = *act;
        auto answer = m_fw.invoke_raw("ed_export", std::move(body), headers, label);
        EXPECT_TRUE(answer->wait());
        return answer;
    }

    // Directory order is unspecified, so the paths are sorted to make them comparable. Folders and
    // leftover temporary files are listed as well, which is what lets the counts below catch
    // leftovers.
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(m_dir)) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    FakeClipboard m_clipboard;
    fs::path m_dir;
};

// Two pixels, so 2 * 1 * 4 = 8 bytes. Their alphas, 0 and 1, differ from 255 so that a test can
// see them being made opaque.
const std::string kRgba2x1 = bytes({10, 20, 30, 0, 40, 50, 60, 1});

TEST_F(EditorExport, LoadAnswersTheSessionsPixelsOrGone) {
    const auto label = open(make_image(0, 0, 2, 1, {1, 2, 3, 0, 4, 5, 6, 7}).value());
    auto answer = call("ed_load", label);
    ASSERT_EQ(answer->kind(), test::RecordingResponder::Kind::Bytes) << answer->text();
    EXPECT_EQ(answer->text(), bytes({2, 0, 0, 0, 1, 0, 0, 0, 3, 2, 1, 0xff, 6, 5, 4, 0xff}));

    // Only the session is erased here, no window is closed, so the "gone" below comes from the
    // missing session.
    erase_editor_session(label);
    auto gone = call("ed_load", label);
    ASSERT_TRUE(gone->is_error());
    EXPECT_EQ(gone->text(), "gone");
}

TEST_F(EditorExport, BadSizesActsAndBodiesAreRefusedBeforeAnythingHappens) {
    const auto label = open(counting_image(2, 1));
    struct Case {
        std::string body, w, h;
        std::optional<std::string> act;
        const char* error;
    };
    // Each row spoils one thing in a valid request. The bodies of 7 and 9 bytes miss the needed 8
    // from both sides, the act rows have correct sizes so that the act alone is at fault, and
    // "Copy" shows that the act is matched with its case.
    const Case cases[] = {
        {kRgba2x1.substr(0, 7), "2", "1", "copy", "size"},
        {kRgba2x1 + "x", "2", "1", "copy", "size"},
        {kRgba2x1, "0", "1", "copy", "size"},
        {kRgba2x1, "-2", "1", "copy", "size"},
        {kRgba2x1, " 2", "1", "copy", "size"},
        {kRgba2x1, "two", "1", "copy", "size"},
        {kRgba2x1, "2", "", "copy", "size"},
        // 65536 x 65536 x 4 wraps to 0 in 32 bits; the body is checked in 64.
        {"", "65536", "65536", "copy", "size"},
        {kRgba2x1, "2", "1", std::nullopt, "act"},
        {kRgba2x1, "2", "1", "Copy", "act"},
        {kRgba2x1, "2", "1", "save", "act"},
        {kRgba2x1, "2", "1", "over", "gone"},  // a shot that was never saved
    };
    for (const auto& c : cases) {
        auto answer = send(label, c.body, c.w, c.h, c.act);
        ASSERT_TRUE(answer->is_error()) << c.w << "x" << c.h;
        EXPECT_EQ(answer->text(), c.error) << c.w << "x" << c.h << " " << c.act.value_or("-");
    }
    // A body that is not raw bytes is refused before its sizes are looked at.
    auto json_body = m_fw.invoke("ed_export", Json{{"x-w", "0"}, {"x-act", "copy"}}, label);
    ASSERT_TRUE(json_body->wait());
    ASSERT_TRUE(json_body->is_error());
    EXPECT_EQ(json_body->text(), "body");

    // Nothing is reset between the cases, so one check down here covers them all: a side effect of
    // any refused request would still be visible.
    EXPECT_EQ(m_clipboard.m_calls, 0);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(m_fw.events_named("lib-add").empty());
    EXPECT_FALSE(editor_session_item(label));
}

TEST_F(EditorExport, CopyPutsTheOpaqueImageOnTheClipboard) {
    const auto label = open(counting_image(2, 1));
    // The signed "+2" is a valid width here too, not just in the parser's own test.
    auto answer = send(label, kRgba2x1, "+2", "1", "copy");
    ASSERT_FALSE(answer->is_error()) << answer->text();
    EXPECT_TRUE(answer->json().is_null());
    if (test_mode()) {
        // The test log stands in for the clipboard, which stays untouched.
        EXPECT_EQ(take_test_log(), std::vector<std::string>{"clip-image 2x1"});
        EXPECT_EQ(m_clipboard.m_calls, 0);
        // The child runs this same test with the variable at 0 and takes the else branch, so it
        // starts no further child.
        EXPECT_TRUE(passes_outside_test_mode()) << "the clipboard branch, run in a child outside test mode";
    } else {
        // Asserted before decoding, because without a call the recorded PNG would be empty.
        ASSERT_EQ(m_clipboard.m_calls, 1);
        auto png = decode_png(m_clipboard.m_png);
        ASSERT_TRUE(png) << png.error();
        EXPECT_EQ(png->rgba, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
    }
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(m_fw.events_named("lib-add").empty());
}

// A window that is no editor may copy or save a picture; only "over" needs a session.
TEST_F(EditorExport, WithoutASessionCopyAndNewWorkAndOverIsGone) {
    // This session is open while other windows send, so an export that fell back on some open
    // session, not the caller's, would show up as an answered "over" or a bound item.
    const auto editor = open(counting_image(2, 1));
    for (const char* label : {"main", "bar"}) {
        SCOPED_TRACE(label);
        auto over = send(label, kRgba2x1, "2", "1", "over");
        ASSERT_TRUE(over->is_error());
        EXPECT_EQ(over->text(), "gone");

        auto copy = send(label, kRgba2x1, "2", "1", "copy");
        ASSERT_FALSE(copy->is_error()) << copy->text();
        EXPECT_TRUE(copy->json().is_null());
        if (test_mode()) {
            // Exactly one entry is expected in each round, so taking the log must also empty it.
            EXPECT_EQ(take_test_log(), std::vector<std::string>{"clip-image 2x1"});
        }

        const std::size_t before = files().size();
        auto saved = send(label, kRgba2x1, "2", "1", "new");
        ASSERT_FALSE(saved->is_error()) << saved->text();
        EXPECT_EQ(files().size(), before + 1);
        EXPECT_EQ(saved->json()["kind"], "image");
        EXPECT_FALSE(find_editor_session(label)) << "saving makes no session";
    }
    // One event for each of the two windows, from "new"; copying and the refused "over" announce
    // nothing.
    EXPECT_EQ(m_fw.events_named("lib-add").size(), 2u);
    EXPECT_FALSE(editor_session_item(editor)) << "the editor's own session is untouched";
    if (!test_mode()) {
        EXPECT_EQ(m_clipboard.m_calls, 2);
    }
}

TEST_F(EditorExport, NewSavesACaptureEachTimeAndBindsTheEditorToTheLatest) {
    const auto label = open(counting_image(2, 1));
    auto first = send(label, kRgba2x1, "2", "1", "new");
    ASSERT_FALSE(first->is_error()) << first->text();
    auto second = send(label, kRgba2x1, "2", "1", "new");
    ASSERT_FALSE(second->is_error()) << second->text();

    ASSERT_EQ(files().size(), 2u);
    const Json item = second->json();
    // Two saves of the same pixels in quick succession still give two rows, and two files as
    // counted above.
    EXPECT_NE(item["id"], first->json()["id"]);
    EXPECT_EQ(item["kind"], "image");
    EXPECT_EQ(item["w"], 2);
    EXPECT_EQ(item["h"], 1);
    auto decoded = decode_png(test::read_file(item["path"].get<std::string>()));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));

    ASSERT_TRUE(editor_session_item(label));
    EXPECT_EQ(editor_session_item(label)->id, item["id"].get<std::int64_t>());
    const auto added = m_fw.events_named("lib-add");
    ASSERT_EQ(added.size(), 2u);
    // The event carries the same JSON as the answer, so the library page and the editor hold
    // identical data for the item.
    EXPECT_EQ(added[1].payload, item);
    EXPECT_EQ(call("ed_info", label)->json()["item"], item);

    // Bound to the new file, "over" now replaces that copy.
    auto over = send(label, bytes({1, 1, 1, 1, 2, 2, 2, 2}), "2", "1", "over");
    ASSERT_FALSE(over->is_error()) << over->text();
    EXPECT_EQ(over->json()["path"], item["path"]);
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(EditorExport, OverReplacesTheFileInItsOwnFormatKeepingTheRow) {
    struct Case {
        const char* name;
        const char* magic;
    };
    // Expected first bytes for each name. The capital "JPG" still yields a JPEG, while a name with
    // an extension that has no encoder here, or with none at all, keeps its name and gets PNG
    // content.
    const Case cases[] = {{"a.JPG", "\xff\xd8\xff"}, {"b.webp", "RIFF"}, {"c.bmp", "\x89PNG"}, {"d", "\x89PNG"}};
    for (const auto& c : cases) {
        const LibraryItem item = library_file(c.name);
        const auto label = open(counting_image(2, 1), item);
        auto answer = send(label, kRgba2x1, "2", "1", "over");
        ASSERT_FALSE(answer->is_error()) << c.name << ": " << answer->text();
        const Json saved = answer->json();
        EXPECT_EQ(saved["id"], item.id) << c.name;
        EXPECT_EQ(saved["path"], item.path) << c.name;
        const std::string content = test::read_file(item.path);
        EXPECT_EQ(content.substr(0, std::string_view(c.magic).size()), c.magic) << c.name;
        // The row was made for the three bytes "old", so a matching size proves it was refreshed
        // after the write.
        EXPECT_EQ(saved["size"], static_cast<std::int64_t>(content.size())) << c.name;
        EXPECT_EQ(m_fw.events_named("lib-add").back().payload, saved) << c.name;
        EXPECT_TRUE(fs::exists(thumb_path(item.id))) << c.name;
    }
    for (const auto& f : files()) EXPECT_NE(f.extension(), ".zavshot-tmp") << f;
    // One file for each case: every "over" replaced its file in place and added none.
    EXPECT_EQ(files().size(), 4u);
}

TEST_F(EditorExport, FailedOverLeavesTheOldFileTheSessionAndTheLibraryAlone) {
    const LibraryItem item = library_file("keep.png", "old bytes");
    const auto label = open(counting_image(2, 1), item);
    // The temporary name is taken by a folder, so the new bytes cannot be written.
    fs::create_directory(m_dir / "keep.zavshot-tmp");
    auto answer = send(label, kRgba2x1, "2", "1", "over");
    ASSERT_TRUE(answer->is_error());
    // The temporary name replaces the extension, keep.png giving keep.zavshot-tmp, and the error
    // has to name that path.
    EXPECT_NE(answer->text().find("keep.zavshot-tmp"), std::string::npos) << answer->text();
    EXPECT_EQ(test::read_file(item.path), "old bytes");
    // Cleaning up after the failure must not remove a folder that the export did not create.
    EXPECT_TRUE(fs::is_directory(m_dir / "keep.zavshot-tmp"));
    EXPECT_EQ(editor_session_item(label), item);
    EXPECT_TRUE(m_fw.events_named("lib-add").empty());
}

TEST_F(EditorExport, SaveExportWritesBesideAFileOfItsOwnTemporaryExtension) {
    // Replacing this file's extension with the temporary one gives the file's own path, so the
    // usual temporary name would collide with the target.
    const fs::path path = m_dir / "odd.zavshot-tmp";
    test::write_file(path, "old");
    auto item = save_export(*counting_image(3, 2), path);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(test::read_file(path).substr(0, 4), "\x89PNG");
    // Just the target is left: whatever name was used for writing is gone again.
    EXPECT_EQ(files(), std::vector<fs::path>{path});
}

}  // namespace
}  // namespace zav
