// The bar's acts for every mode, and the one save a shot may have: parallel saves share one run,
// a discard during a save keeps the shot out of the slot, discards move saved files to the
// (test) trash and delete their rows.
#include "capture/bar_act.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "capture/pin_model.h"
#include "flow_env.h"
#include "library/image_codec.h"
#include "library/items.h"
#include "record/last_video.h"

// Only to close a pin window at the end of a test; after every project header, since Xlib's
// macros would rewrite their names.
#include <X11/Xlib.h>
#undef Status
#undef None

namespace zav {
namespace {

namespace fs = std::filesystem;
using test::eventually;

// Fills w x h x 4 bytes with one value, 4800 bytes for the default 40 x 30. The cast comes first
// so that the product is computed in size_t. If make_image fails, the caller gets a null pointer
// instead of an error.
ImagePtr small_image(int w = 40, int h = 30) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 200);
    auto image = make_image(10, 20, w, h, std::move(px));
    return image ? *image : nullptr;
}

// Adds to the capture environment the shortcuts these tests share: an act run on the environment's
// framework, a shot or a video put in place together with what belongs to it, and a file count.
// Files are expected to move from m_pictures to m_trash on a discard.
class BarActTest : public test::CaptureEnv {
protected:
    void SetUp() override {
        test::CaptureEnv::SetUp();
        m_trash = data_dir() / "test-trash";
    }
    Status act(std::string_view name) { return bar_act(m_fw, name); }
    // A shot in the slot and a bar state for it.
    ImagePtr shot_on_bar() {
        // The slot and the bar state are separate, so both are set. The image is returned so that
        // a test can check by pointer that the slot still holds the very same one.
        auto image = small_image();
        set_current_shot(image);
        set_bar_state(m_fw, Json{{"mode", "shot"}, {"w", 40}, {"h", 30}, {"copied", false}, {"saved", false},
                                 {"keep", false}});
        return image;
    }
    // A recorded video in the capture folder, its row, and the last-video slot pointing at it.
    LibraryItem video_file() {
        const fs::path path = m_pictures / "ZAV Duza clip.mp4";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before its row is made.
        std::ofstream(path) << "not really a video";
        auto item = db_upsert_item(path, "video", 64, 48, 1500);
        EXPECT_TRUE(item) << item.error();
        set_last_video(*item);
        return *item;
    }
    std::size_t files_in(const fs::path& dir) const {
        // directory_iterator throws on a missing folder; answering 0 lets a test count the trash
        // before anything has been moved there.
        if (!fs::exists(dir)) return 0;
        return std::size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    fs::path m_trash;
};

// What one act did; built by chaining, e.g. Effects().hide().mark("copied").
struct Effects {
    std::string error;              // the act's error text; empty: it answered null
    bool hidden = false;            // the bar state is null afterwards
    std::vector<std::string> log;   // test-log entries; "@" stands for the video's path
    std::string marked;             // a member of the bar state set to true
    bool stopped = false, paused = false, shot_gone = false;
    int lib_add = 0, lib_del = 0;

    // The setters return a reference to the object they are called on. A chain that starts with
    // the temporary Effects() must therefore be copied within the same expression, as the tables
    // below do; a reference kept to its result would dangle.
    Effects& fails(std::string text) { error = std::move(text); return *this; }
    Effects& hide() { hidden = true; return *this; }
    Effects& logs(std::string entry) { log.push_back(std::move(entry)); return *this; }
    Effects& mark(std::string member) { marked = std::move(member); return *this; }
    Effects& stop() { stopped = true; return *this; }
    Effects& pause() { paused = true; return *this; }
    Effects& forget() { shot_gone = true; return *this; }
    Effects& add() { lib_add = 1; return *this; }
    Effects& del() { lib_del = 1; return *this; }
};

TEST_F(BarActTest, EveryActInEveryMode) {
    const Effects none;
    const Effects hide = Effects().hide();
    // Expected effects for the modes in which the acts work on the shot in the slot. Without a bar
    // state, copy still logs "clip-image 40x30" and save still adds a file, because the image
    // comes from the slot. "Copy" and "" check that an act's name must match exactly and that an
    // unknown one succeeds without effect. "pin" is left to its own test, since it opens a window.
    auto shot_like = [&](bool has_state) -> std::map<std::string, Effects> {
        // Without a state there is nothing to mark.
        const std::string copied = has_state ? "copied" : "", saved = has_state ? "saved" : "";
        return {{"close", hide}, {"copy", Effects().logs("clip-image 40x30").mark(copied)},
                {"save", Effects().mark(saved).add()}, {"folder", none},
                {"draw", hide}, {"discard", Effects().hide().forget()},
                {"pause", none}, {"resume", none}, {"stop", none}, {"open", none}, {"Copy", none}, {"", none}};
    };
    const std::map<std::string, std::map<std::string, Effects>> table = {
        {"shot", shot_like(true)},
        {"error", shot_like(true)},
        {"", shot_like(false)},  // no state at all
        {"rec",
         {{"close", none}, {"copy", none}, {"save", none}, {"folder", none}, {"draw", none}, {"discard", none},
          {"pin", none}, {"pause", Effects().pause()}, {"resume", none}, {"stop", Effects().stop()},
          {"open", none}}},
        {"video",
         {{"close", hide}, {"open", Effects().hide().logs("open @")}, {"folder", Effects().hide().logs("reveal @")},
          {"copy", Effects().logs("clip-file @").mark("copied")}, {"discard", Effects().hide().del()},
          {"save", none}, {"draw", none}, {"pin", none}, {"pause", none}, {"stop", none}}},
    };
    // std::map walks its keys in sorted order, so the mode "" comes first and the rows do not run
    // as written. A round must not count on what an earlier one left, which is why slots, state
    // and events are set up anew inside the loop.
    for (const auto& [mode, acts] : table) {
        for (const auto& [name, want] : acts) {
            const std::string what = "mode '" + mode + "' act '" + name + "'";
            reset_slots();
            // A shot, a video and a recording are present in every mode, so an act that reaches
            // for the wrong one is noticed: "discard" in mode "video" must leave the shot in its
            // slot, and "stop" in mode "shot" must not touch the recording.
            auto image = small_image();
            set_current_shot(image);
            const LibraryItem video = video_file();
            auto recording = std::make_shared<RecordingControl>();
            set_current_recording(recording);
            if (mode == "video") set_bar_state(m_fw, Json{{"mode", "video"}, {"ms", 1500}, {"copied", false}});
            else if (mode == "rec") set_bar_state(m_fw, Json{{"mode", "rec"}, {"ms", 0}, {"paused", false}});
            else if (mode == "error") set_bar_state(m_fw, Json{{"mode", "error"}, {"error", "x"}});
            else if (mode == "shot") set_bar_state(m_fw, Json{{"mode", "shot"}, {"copied", false}, {"saved", false}});
            // Cleared after the set-up, so that the lib-add and lib-del counts below cover the act
            // alone. The file count next to it already includes the video: with 1 file before, a
            // save of the shot gives 2 and a discard of the video gives 0.
            m_fw.clear_events();
            const auto files_before = files_in(m_pictures);

            auto done = act(name);
            EXPECT_EQ(done ? std::string() : done.error(), want.error) << what;
            const Json state = bar_state_clone();
            // In mode "" the state was null before the act and has to stay so, whatever the act
            // does.
            EXPECT_EQ(state.is_null(), want.hidden || mode.empty()) << what;
            // An empty name skips the check. It has to be skipped when the state is null, because
            // value() throws on a Json that is not an object.
            if (!want.marked.empty()) {
                EXPECT_EQ(state.value(want.marked, false), true) << what;
            }
            std::vector<std::string> log = want.log;
            // Swaps the trailing "@" for the path that this round's video got: "open @" loses its
            // last character and becomes "open " followed by the path.
            for (auto& entry : log)
                if (entry.ends_with("@")) entry = entry.substr(0, entry.size() - 1) + video.path;
            EXPECT_EQ(take_test_log(), log) << what;
            EXPECT_EQ(recording->stop.load(), want.stopped) << what;
            {
                // The paused flag belongs to the clock and is read under the clock's lock, whereas
                // stop is read with load() and needs none.
                std::lock_guard lock(recording->clock->lock);
                EXPECT_EQ(recording->clock->clock.paused, want.paused) << what;
            }
            EXPECT_EQ(!current_shot(), want.shot_gone) << what;
            EXPECT_EQ(int(m_fw.events_named("lib-add").size()), want.lib_add) << what;
            EXPECT_EQ(int(m_fw.events_named("lib-del").size()), want.lib_del) << what;
            // Files: a save adds one; a video discard moves the video to the trash.
            EXPECT_EQ(files_in(m_pictures), files_before + want.lib_add - want.lib_del) << what;
            if (want.lib_del) {
                EXPECT_TRUE(fs::exists(m_trash / fs::path(video.path).filename())) << what;
                EXPECT_FALSE(db_get_item(video.id)) << what;
                EXPECT_EQ(m_fw.events_named("lib-del")[0].payload, video.id) << what;
            }
            // The next round writes a video of the same name. After a discard the file has already
            // gone to the trash, and remove then just answers false. Shots saved in earlier rounds
            // may stay, since the file check is relative to files_before.
            fs::remove(video.path);
        }
    }
}

TEST_F(BarActTest, PinHidesTheBarKeepsTheShotAndOpensAPin) {
    auto image = shot_on_bar();
    const auto pins_before = open_pins();
    ASSERT_TRUE(act("pin"));
    EXPECT_TRUE(bar_state_clone().is_null());
    ASSERT_TRUE(current_shot());
    EXPECT_EQ(current_shot()->image, image);
    // The checks above need no X server and run in any case; what follows needs a real pin window.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: the pin window cannot appear";
    // The act returns without promising that the window is there yet, so the count is polled, both
    // for the opening and for the closing below.
    ASSERT_TRUE(eventually([&] { return open_pins() == pins_before + 1; }));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The window is destroyed from a second X connection, so the program has to notice the loss by
    // itself and lower its count. XSync returns once the server has handled the request.
    XDestroyWindow(display, Window(last_pin()));
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(eventually([&] { return open_pins() == pins_before; }));
}

TEST_F(BarActTest, SavingTwiceOrInParallelWritesOneFile) {
    shot_on_bar();
    std::vector<std::future<Status>> saves;
    // launch::async gives each save a thread of its own; the default policy could defer them to
    // get() and run them one after another.
    for (int i = 0; i < 4; ++i) saves.push_back(std::async(std::launch::async, [&] { return act("save"); }));
    for (auto& s : saves) EXPECT_TRUE(s.get());
    ASSERT_TRUE(act("save"));  // and once more afterwards
    EXPECT_EQ(pictures().size(), 1u);
    EXPECT_EQ(m_fw.events_named("lib-add").size(), 1u);
    EXPECT_EQ(bar_state_clone()["saved"], true);
    auto shot = current_shot();
    ASSERT_TRUE(shot && shot->item);
    EXPECT_EQ(fs::path(shot->item->path), pictures().front());
}

TEST(SaveShotOnce, ALaterSaveWaitsForTheRunningOneAndSharesIt) {
    // This test has no fixture, and the shot slot is shared by the whole process, so the state is
    // reset at the start and again at the end.
    reset_shot_state_for_test();
    auto image = small_image();
    set_current_shot(image);
    std::atomic<int> calls{0};
    // entered tells the test that the saver is running, and release lets it finish. Between the
    // two the first save is certainly in progress.
    std::promise<void> entered, release;
    auto gate = release.get_future().share();
    ShotSaver slow = [&](const CapturedImage&) -> Result<LibraryItem> {
        ++calls;
        // A promise takes one value, so a second run of the saver would throw std::future_error
        // here, besides raising calls.
        entered.set_value();
        gate.wait();
        return LibraryItem{.id = 7, .path = "/x/shot.png"};
    };
    auto first = std::async(std::launch::async, [&] { return save_shot_once(image, slow); });
    entered.get_future().wait();
    std::atomic<bool> second_done{false};
    auto second = std::async(std::launch::async, [&] {
        auto r = save_shot_once(image, slow);
        second_done = true;
        return r;
    });
    // Gives a second save that does not wait the time to return and be caught. A correct run
    // passes however late the second thread starts: if it comes after the release, it finds the
    // shot already saved.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second_done.load()) << "the second save must wait for the running one";
    release.set_value();
    const ShotSave a = first.get(), b = second.get();
    EXPECT_EQ(calls.load(), 1);
    ASSERT_TRUE(a.result && b.result);
    EXPECT_EQ(a.result->id, 7);
    EXPECT_EQ(b.result->id, 7);
    // ran tells the call that executed the saver from the one that was handed its result; the item
    // and stored are the same for both.
    EXPECT_TRUE(a.ran);
    EXPECT_FALSE(b.ran);
    EXPECT_TRUE(a.stored && b.stored);
    EXPECT_EQ(current_shot()->item->id, 7);
    // Saved: a third call answers the item without saving.
    const ShotSave c = save_shot_once(image, slow);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(c.ran);
    reset_shot_state_for_test();
}

TEST(SaveShotOnce, ADiscardDuringTheSaveKeepsTheItemOutAndAFailureIsTriedAgain) {
    reset_shot_state_for_test();
    auto image = small_image();
    set_current_shot(image);
    std::promise<void> entered, release;
    ShotSaver slow = [&, gate = release.get_future().share()](const CapturedImage&) -> Result<LibraryItem> {
        entered.set_value();
        gate.wait();
        return LibraryItem{.id = 3};
    };
    auto first = std::async(std::launch::async, [&] { return save_shot_once(image, slow); });
    entered.get_future().wait();
    // Placed between entered and release, so the discard surely falls into the running save. The
    // caller still gets the saved item, but stored is false and the slot stays empty: a late
    // result must not bring a discarded shot back.
    clear_current_shot();
    release.set_value();
    const ShotSave a = first.get();
    ASSERT_TRUE(a.result);
    EXPECT_TRUE(a.ran);
    EXPECT_FALSE(a.stored);
    EXPECT_FALSE(current_shot());

    set_current_shot(image);
    int calls = 0;
    ShotSaver failing = [&](const CapturedImage&) -> Result<LibraryItem> {
        if (++calls == 1) return fail("disk full");
        return LibraryItem{.id = 4};
    };
    // A failure is not kept as the shot's result. The first call gets "disk full" with calls at 1,
    // and the retry on the same image runs the saver again, bringing calls to 2 and storing item
    // 4.
    EXPECT_EQ(save_shot_once(image, failing).result.error(), "disk full");
    const ShotSave retry = save_shot_once(image, failing);
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(retry.result);
    EXPECT_TRUE(retry.stored);
    ShotSaver throwing = [](const CapturedImage&) -> Result<LibraryItem> { throw std::runtime_error("boom"); };
    // The slot now holds item 4, and a saved shot is answered without running the saver. Setting
    // the image anew makes it unsaved again, so the throwing saver is reached and its exception
    // comes back as the error text.
    set_current_shot(image);
    EXPECT_EQ(save_shot_once(image, throwing).result.error(), "boom");
    reset_shot_state_for_test();
}

TEST_F(BarActTest, DiscardOfAnUnsavedShotTouchesNoFile) {
    shot_on_bar();
    const auto trash_before = files_in(m_trash);
    ASSERT_TRUE(act("discard"));
    EXPECT_FALSE(current_shot());
    EXPECT_TRUE(bar_state_clone().is_null());
    EXPECT_TRUE(pictures().empty());
    EXPECT_EQ(files_in(m_trash), trash_before);
    EXPECT_TRUE(m_fw.events_named("lib-del").empty());
    // Nothing is left to copy.
    take_test_log();
    ASSERT_TRUE(act("copy"));
    EXPECT_TRUE(take_test_log().empty());
}

TEST_F(BarActTest, DiscardOfASavedShotMovesItToTheTrashAndDeletesTheRow) {
    shot_on_bar();
    ASSERT_TRUE(act("save"));
    // Copied, not referenced: the discard empties the slot, and the path, name and id are still
    // needed for the checks after it.
    const LibraryItem item = *current_shot()->item;
    ASSERT_TRUE(act("folder"));
    EXPECT_EQ(take_test_log(), std::vector<std::string>{"reveal " + item.path});
    EXPECT_FALSE(bar_state_clone().is_null()) << "folder keeps the bar of a shot";

    ASSERT_TRUE(act("discard"));
    EXPECT_FALSE(fs::exists(item.path));
    EXPECT_TRUE(fs::exists(m_trash / item.name));
    EXPECT_FALSE(db_get_item(item.id));
    const auto del = m_fw.events_named("lib-del");
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(del[0].payload, item.id);
    EXPECT_TRUE(bar_state_clone().is_null());
    EXPECT_FALSE(current_shot());
}

TEST_F(BarActTest, DiscardOfASavedShotWhoseFileIsGoneFailsAndKeepsTheRow) {
    shot_on_bar();
    ASSERT_TRUE(act("save"));
    const LibraryItem item = *current_shot()->item;
    // With the file gone behind the program's back, there is nothing to move to the trash. The
    // discard then fails halfway: the slot is emptied, but the row and the bar state remain and no
    // lib-del is sent.
    fs::remove(item.path);
    auto done = act("discard");
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().empty());
    EXPECT_FALSE(current_shot());
    EXPECT_TRUE(db_get_item(item.id));
    EXPECT_FALSE(bar_state_clone().is_null()) << "the bar stays to show the error";
    EXPECT_TRUE(m_fw.events_named("lib-del").empty());
}

TEST_F(BarActTest, AFailedSaveAnswersTheSavesOwnText) {
    // The page shows the answer as it comes: the encoder's limit, or the file system's error.
    const fs::path blocker = m_pictures / "not-a-folder";
    std::ofstream(blocker) << "x";
    struct Case {
        const char* what;
        Json app;
        int w;
        std::string starts;
    };
    // The first image is one pixel wider than the limit and one pixel high, which keeps the buffer
    // small. The second case puts the capture folder beneath a regular file, so it cannot be
    // created.
    const Case cases[] = {
        {"webp beyond its side", {{"format", "webp"}}, kMaxWebpSide + 1, std::string(kWebpTooLargeText)},
        {"folder under a file", {{"dir", (blocker / "shots").string()}}, 40, (blocker / "shots").string() + ": "},
    };
    for (const Case& c : cases) {
        // Puts both settings back before the case changes one of them; otherwise the second case
        // would inherit webp from the first.
        set_app({{"dir", m_pictures.string()}, {"format", "png"}});
        set_app(c.app);
        auto image = small_image(c.w, 1);
        set_current_shot(image);
        set_bar_state(m_fw, Json{{"mode", "shot"}, {"w", c.w}, {"h", 1}, {"copied", false}, {"saved", false},
                                 {"keep", true}});
        const std::size_t before = files_in(m_pictures);
        auto done = act("save");
        ASSERT_FALSE(done) << c.what;
        // rfind with position 0 can match only at the very start, so 0 means that the text begins
        // with c.starts. The system's own wording after the path is left open.
        EXPECT_EQ(done.error().rfind(c.starts, 0), 0u) << c.what << ": " << done.error();
        EXPECT_EQ(bar_state_clone()["saved"], false) << c.what;
        EXPECT_EQ(files_in(m_pictures), before) << c.what;
        EXPECT_FALSE(current_shot()->item) << c.what;
    }
    EXPECT_TRUE(m_fw.events_named("lib-add").empty());
}

TEST_F(BarActTest, SaveFromTheBarWhileTheFlowSavesGivesOneFile) {
    set_app({{"autoCopy", false}});
    // The flow's own save and a bar save race; whichever runs first, one file and one lib-add.
    flow_start(m_fw, "screen", false);
    // The bar's save needs a shot in the slot, and the flow puts it there on its own time.
    ASSERT_TRUE(eventually([] { return current_shot().has_value(); }));
    ASSERT_TRUE(act("save"));
    // The flow may still be in its own save when the act returns. Counting before it is idle could
    // miss a second file or a second lib-add.
    ASSERT_TRUE(wait_capture_flows_idle(std::chrono::seconds(10)));
    EXPECT_EQ(pictures().size(), 1u);
    EXPECT_EQ(m_fw.events_named("lib-add").size(), 1u);
    EXPECT_EQ(bar_state_clone()["saved"], true);
}

}  // namespace
}  // namespace zav
