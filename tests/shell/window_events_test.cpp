// Closing windows and ending the program: the window-event handler, the exit guard and the
// final exit, driven through the fake framework.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/log.h"
#include "shell/settings.h"
#include "base/test_mode.h"
#include "shell/window_events.h"
#include "support/fake_framework.h"
#include "support/files.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using platform::WindowEvent;

// Connects the real window and run handlers to the fake, so closing a fake window runs the
// program's own close and exit logic. The settings, the dirty editor set and the quitting flag
// live outside the fixture, so they are reset before and after each test.
class WindowEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings patches save into the data directory.
        test::shared_data_dir();
        reset_settings_for_test();
        reset_window_events_for_test();
        m_fw.add_window("main", visible());
        m_fw.set_window_event_handler(on_window_event);
        m_fw.set_run_event_handler(on_run_event);
        platform::set_framework(&m_fw);
    }
    void TearDown() override {
        reset_window_events_for_test();
        reset_settings_for_test();
        // The file written by apply_settings would otherwise outlive the test and remain in the
        // shared data directory.
        fs::remove(data_dir() / "settings.json");
    }
    static test::FakeWindowState visible() {
        test::FakeWindowState s;
        s.visible = true;
        return s;
    }
    // Goes through a real settings patch, then drops the events recorded so far so that later
    // checks see just those of the close. A failed ASSERT leaves this helper only, not the calling
    // test.
    void set_close_to_tray(bool on) {
        apply_settings(m_fw, Json{{"close_to_tray", on}});
        ASSERT_EQ(get_settings().close_to_tray, on);
        m_fw.clear_events();
    }
    // Counts just the events addressed to this label; a broadcast has an empty target and is not
    // counted.
    std::size_t ask_close_count(const std::string& label) {
        std::size_t n = 0;
        for (const auto& e : m_fw.events_named("ask-close"))
            if (e.target == label) ++n;
        return n;
    }

    test::FakeFramework m_fw;
};

TEST_F(WindowEvents, MainWithCloseToTrayHidesAndKeepsRunning) {
    set_close_to_tray(true);
    auto main = m_fw.fake_window("main");
    main->close();
    EXPECT_FALSE(main->state().visible);
    EXPECT_FALSE(main->state().destroyed);
    EXPECT_TRUE(m_fw.exit_requests().empty());
}

TEST_F(WindowEvents, MainWithoutCloseToTrayExits) {
    set_close_to_tray(false);
    // The close handler requests exit 0, nothing refuses it, and the final Exit event then sets
    // the quitting flag.
    m_fw.fake_window("main")->close();
    EXPECT_EQ(m_fw.exit_requests(), std::vector<int>{0});
    EXPECT_EQ(m_fw.exit_code(), 0);
    EXPECT_TRUE(quitting());
}

TEST_F(WindowEvents, DirtyEditorRefusesCloseAndExitAndIsAskedEachTime) {
    set_close_to_tray(false);
    m_fw.add_window("editor-1", visible());
    add_dirty_editor("editor-1");
    auto main = m_fw.fake_window("main");
    main->close();
    // The exit request is refused, and the close too: the editor is asked once for each.
    EXPECT_EQ(m_fw.exit_requests(), std::vector<int>{0});
    // A refused exit is still listed in exit_requests, but exit_code stays empty because
    // request_exit returns before storing it.
    EXPECT_FALSE(m_fw.exit_code().has_value());
    EXPECT_FALSE(main->state().destroyed);
    EXPECT_EQ(ask_close_count("editor-1"), 2u);
    EXPECT_FALSE(quitting());
}

TEST_F(WindowEvents, CloseToTrayWithDirtyEditorHidesMainAndAsksTheEditor) {
    set_close_to_tray(true);
    m_fw.add_window("editor-2", visible());
    add_dirty_editor("editor-2");
    auto main = m_fw.fake_window("main");
    main->close();
    EXPECT_FALSE(main->state().visible);
    EXPECT_FALSE(main->state().destroyed);
    // Hiding makes no exit request, so the editor is asked once here, against twice in the test
    // above.
    EXPECT_EQ(ask_close_count("editor-2"), 1u);
    EXPECT_TRUE(m_fw.exit_requests().empty());
}

TEST_F(WindowEvents, EditorCloseIsAlwaysRefusedAndTheEditorAsked) {
    // The editor is not marked dirty, so the refusal depends on its label alone.
    auto editor = m_fw.add_window("editor-7", visible());
    editor->close();
    EXPECT_FALSE(editor->state().destroyed);
    EXPECT_EQ(ask_close_count("editor-7"), 1u);
}

TEST_F(WindowEvents, BarNeverClosesAndOtherLabelsCloseUnlessAnEditorIsDirty) {
    auto bar = m_fw.add_window("bar", visible());
    bar->close();
    EXPECT_FALSE(bar->state().destroyed);
    EXPECT_TRUE(m_fw.events_named("ask-close").empty());

    // "editor" alone is shorter than an editor label and is treated like any other window.
    auto other = m_fw.add_window("editor", visible());
    m_fw.add_window("editor-3", visible());
    add_dirty_editor("editor-3");
    other->close();
    EXPECT_FALSE(other->state().destroyed);
    EXPECT_EQ(ask_close_count("editor-3"), 1u);
    // The same window is closed twice: editor-3 blocks the first attempt, and once it leaves the
    // dirty set the second goes through. The held pointer keeps the state readable after the fake
    // drops the window.
    remove_dirty_editor("editor-3");
    other->close();
    EXPECT_TRUE(other->state().destroyed);
}

TEST_F(WindowEvents, AskCloseWithAGoneWindowLetsTheExitThrough) {
    add_dirty_editor("editor-9");  // no such window
    // False means that no editor could be asked. A stale label must not block the exit forever, so
    // the request below ends with code 0.
    EXPECT_FALSE(ask_close(m_fw));
    m_fw.request_exit(0);
    EXPECT_EQ(m_fw.exit_code(), 0);
    EXPECT_TRUE(quitting());
}

TEST_F(WindowEvents, AskCloseBringsTheEditorForwardOutsideTestMode) {
    test::FakeWindowState s;
    s.minimized = true;
    auto editor = m_fw.add_window("editor-4", s);
    add_dirty_editor("editor-4");
    EXPECT_TRUE(ask_close(m_fw));
    EXPECT_EQ(ask_close_count("editor-4"), 1u);
    EXPECT_TRUE(dirty_editor_labels().contains("editor-4"));
    const auto st = editor->state();
    // In test mode the window stays minimized with no focus call; otherwise it is restored and
    // focused once. The question is sent in both cases.
    EXPECT_EQ(st.minimized, test_mode());
    EXPECT_EQ(st.focus_calls, test_mode() ? 0 : 1);
    EXPECT_FALSE(st.visible) << "a hidden editor is not shown";
}

TEST_F(WindowEvents, DestroyedEditorLeavesTheDirtySet) {
    auto editor = m_fw.add_window("editor-5", visible());
    add_dirty_editor("editor-5");
    add_dirty_editor("editor-6");
    // destroy() skips the close request and sends Destroyed, which removes editor-5. The label
    // editor-6 has no window and must stay.
    editor->destroy();
    EXPECT_EQ(dirty_editor_labels(), std::set<std::string>{"editor-6"});
}

TEST_F(WindowEvents, AnEditorWhosePageWasLostNoLongerHoldsTheExit) {
    set_close_to_tray(false);
    m_fw.add_window("editor-7", visible());
    add_dirty_editor("editor-7");
    add_dirty_editor("editor-8");
    // Losing the page of "main" or "bar" must leave the dirty set alone; only editor-7 is taken
    // out.
    for (const char* label : {"main", "bar", "editor-7"}) {
        WindowEvent ev;
        ev.kind = WindowEvent::Kind::PageLost;
        ev.label = label;
        on_window_event(m_fw, ev);
        EXPECT_FALSE(ev.prevented);
    }
    EXPECT_EQ(dirty_editor_labels(), std::set<std::string>{"editor-8"});
    // With editor-8 removed too, the set is empty and closing main can exit without asking
    // editor-7.
    remove_dirty_editor("editor-8");
    m_fw.fake_window("main")->close();
    EXPECT_EQ(m_fw.exit_requests(), std::vector<int>{0});
    EXPECT_EQ(ask_close_count("editor-7"), 0u);
}

TEST_F(WindowEvents, FinalExitWithoutRecordingEndsAtOnce) {
    platform::RunEvent ev;
    ev.kind = platform::RunEvent::Kind::Exit;
    on_run_event(m_fw, ev);
    EXPECT_TRUE(quitting());
    // The pump count shows that the final exit did not wait in an event loop when no recording
    // runs.
    EXPECT_EQ(m_fw.pump_calls(), 0);
}

}  // namespace
}  // namespace zav
