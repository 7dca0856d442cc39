/*
 * Checks where an editor window opens, how its definition is built and how it lives together with
 * its session. The geometry tests turn monitors and an image rectangle into a logical size and
 * place, and the definition test turns that into physical pixels. The fixture tests open editors
 * on a fake framework and drive them with the ed_ commands, which act on the window that sends
 * them. Closing by command removes window, session and dirty mark together, while a close from the
 * system is refused and passed to the page as a question.
 */
#include "library/editor_window.h"

#include <gtest/gtest.h>

#include "editor_env.h"
#include "library/editor_sessions.h"
#include "shell/window_events.h"

namespace zav {
namespace {

using test::counting_image;
using test::desk_monitors;

// The image and the monitors are physical rectangles given as left, top, right, bottom. The
// expected geometry is logical and listed as width, height, x, y.
struct GeometryCase {
    const char* what;
    std::vector<MonitorInfo> monitors;
    Rect image;
    EditorGeometry expected;
};

TEST(EditorGeometry, SizesForTheImageWithinFloorAndCapsCentredOnItsMonitor) {
    const std::vector<MonitorInfo> one = {desk_monitors()[0]};
    const std::vector<MonitorInfo> hidpi = {MonitorInfo{Rect{0, 0, 3840, 2160}, 1, 1.5f, Rect{0, 0, 3840, 2160}}};
    // The window is the image plus 60 by 170, capped at 0.9 of the monitor's width and 0.88 of its
    // height, and never below 980 x 560. The medium shot of 1200 x 700 gives 1260 x 870, placed at
    // (1920 - 1260) / 2 = 330 and (1080 - 870) / 2 = 105. At scale 1.5 the 3840 x 2160 monitor
    // counts as 2560 x 1440 first, so its caps are 2304 and 1267.2.
    const GeometryCase cases[] = {
        {"small shot: the floor", one, {0, 0, 400, 300}, {980, 560, 470, 260}},
        {"medium shot", one, {100, 100, 1300, 800}, {1260, 870, 330, 105}},
        {"full screen: the caps", one, {0, 0, 1920, 1080}, {1728, 950.4, 96, 64.8}},
        {"scale 1.5", hidpi, {0, 0, 3840, 2160}, {2304, 1267.2, 128, 86.4}},
        {"second monitor", desk_monitors(), {2000, 100, 2800, 700}, {980, 770, 2070, 127}},
        {"library file at the origin", desk_monitors(), {0, 0, 800, 600}, {980, 770, 470, 155}},
        // No overlap at all: the later monitor of equal (zero) areas wins.
        {"off every monitor", desk_monitors(), {-5000, -5000, -4000, -4500}, {1060, 670, 2030, 177}},
    };
    // The caps are fractions with no exact binary form, so the values are compared within a tiny
    // tolerance.
    for (const auto& c : cases) {
        auto g = editor_geometry(c.monitors, c.image);
        ASSERT_TRUE(g) << c.what;
        EXPECT_NEAR(g->width, c.expected.width, 1e-9) << c.what;
        EXPECT_NEAR(g->height, c.expected.height, 1e-9) << c.what;
        EXPECT_NEAR(g->x, c.expected.x, 1e-9) << c.what;
        EXPECT_NEAR(g->y, c.expected.y, 1e-9) << c.what;
    }
}

TEST(EditorGeometry, SmallMonitorKeepsTheFloorAndNoMonitorFails) {
    // The caps here would be 921.6 x 528, below the floor, and the floor wins. So the floor has to
    // be applied after the caps; the other order would give the smaller size. Centring leaves
    // (1024 - 980) / 2 = 22 and (600 - 560) / 2 = 20.
    const std::vector<MonitorInfo> small = {MonitorInfo{Rect{0, 0, 1024, 600}, 1, 1.0f, Rect{0, 0, 1024, 600}}};
    auto g = editor_geometry(small, Rect{0, 0, 1024, 600});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 980);
    EXPECT_EQ(g->height, 560);
    EXPECT_EQ(g->x, 22);
    EXPECT_EQ(g->y, 20);

    auto none = editor_geometry({}, Rect{0, 0, 10, 10});
    ASSERT_FALSE(none);
    // open_editor_on hands this same text on when it gets no monitors.
    EXPECT_EQ(none.error(), "man hinh");
}

TEST(EditorWindowDef, HiddenFramelessOnTheEditorPageAndOffscreenInTestMode) {
    // The full-screen result from the table above. Its fractions show the rounding to whole
    // pixels: 950.4 becomes 950 and 64.8 becomes 65.
    const EditorGeometry g{1728, 950.4, 96, 64.8};
    const auto on_screen = editor_window_def("editor-3", g, false);
    EXPECT_EQ(on_screen.label, "editor-3");
    EXPECT_EQ(on_screen.page, "editor.html");
    EXPECT_EQ(on_screen.title, "ZAV Duza");
    EXPECT_EQ(on_screen.width, 1728);
    EXPECT_EQ(on_screen.height, 950);
    // The user may shrink the window below the size it opens with: these minimums are smaller than
    // the opening floor of 980 x 560.
    EXPECT_EQ(on_screen.min_width, 820);
    EXPECT_EQ(on_screen.min_height, 460);
    EXPECT_EQ(on_screen.x, 96);
    EXPECT_EQ(on_screen.y, 65);
    // Created hidden; ed_ready shows it once the page asks for that.
    EXPECT_FALSE(on_screen.visible);
    EXPECT_FALSE(on_screen.decorations);
    EXPECT_FALSE(on_screen.skip_taskbar);
    EXPECT_TRUE(on_screen.resizable);

    // The definition is physical: the logical geometry times its monitor's scale. A 1500 x 900
    // shot on a 2560 x 1440 monitor at 1.5 placed at (1920, -200) is 1060 x 770 logical.
    const MonitorInfo hidpi{Rect{1920, -200, 4480, 1240}, 2, 1.5f, Rect{1920, -200, 4480, 1240}};
    // The shot is 1000 x 600 logical at scale 1.5, so adding 60 and 170 gives the size stated
    // above. No scale is passed to editor_window_def, so the geometry itself has to carry it.
    const auto g15 = editor_geometry({desk_monitors()[0], hidpi}, Rect{2000, 0, 3500, 900});
    ASSERT_TRUE(g15);
    EXPECT_NEAR(g15->width, 1060, 1e-9);
    EXPECT_NEAR(g15->height, 770, 1e-9);
    const auto scaled = editor_window_def("editor-4", *g15, false);
    // Sizes and minimums are all multiplied by 1.5: 1060 to 1590, 770 to 1155, 820 to 1230 and 460
    // to 690. Leaving the minimums unscaled would let the window shrink too far on such a monitor.
    EXPECT_EQ(scaled.width, 1590);
    EXPECT_EQ(scaled.height, 1155);
    EXPECT_EQ(scaled.min_width, 1230);
    EXPECT_EQ(scaled.min_height, 690);
    EXPECT_EQ(scaled.x, 1920 + (2560 - 1590) / 2) << "centred on that monitor";
    EXPECT_EQ(scaled.y, -58);  // -200 + (1440 - 1155) / 2 = -57.5, rounded away from zero

    const auto hidden = editor_window_def("editor-3", g, true);
    // Test mode replaces only the position and keeps the size, so layout in the page is the same
    // as on screen.
    EXPECT_EQ(hidden.x, -20000);
    EXPECT_EQ(hidden.y, -20000);
    EXPECT_EQ(hidden.width, 1728);
    EXPECT_TRUE(hidden.skip_taskbar);
    EXPECT_FALSE(hidden.focus);
    EXPECT_FALSE(hidden.visible);
}

using EditorWindows = test::EditorTest;

TEST_F(EditorWindows, EachOpenTakesANewLabelAndItsOwnSession) {
    const auto image = counting_image(400, 300);
    LibraryItem item;
    item.id = 7;
    item.path = "/tmp/a.png";
    item.name = "a.png";
    // The label is expected to start at 1, so the numbering must be fresh for each test, whatever
    // ran before.
    EXPECT_EQ(open(image, item), "editor-1");
    EXPECT_EQ(open(image, item), "editor-2");
    ASSERT_EQ(editor_session_count(), 2u);

    auto first = find_editor_session("editor-1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->image, image);  // shared, not copied
    ASSERT_TRUE(first->item);
    EXPECT_EQ(first->item->id, 7);

    // Both sessions were opened with equal items. Replacing one must leave the other alone, so
    // each session needs an item of its own.
    LibraryItem other = item;
    other.id = 8;
    EXPECT_TRUE(replace_editor_item("editor-2", other));
    EXPECT_EQ(editor_session_item("editor-1")->id, 7);
    EXPECT_EQ(editor_session_item("editor-2")->id, 8);

    auto win = m_fw.fake_window("editor-1");
    ASSERT_TRUE(win);
    const auto s = win->state();
    EXPECT_FALSE(s.visible);
    // These are the numbers of the small-shot case: the floor of 980 x 560 centred on the first
    // monitor.
    EXPECT_EQ(s.rect.left, 470);
    EXPECT_EQ(s.rect.top, 260);
    EXPECT_EQ(s.rect.right - s.rect.left, 980);
    EXPECT_EQ(s.rect.bottom - s.rect.top, 560);
}

TEST_F(EditorWindows, FailedOpensLeaveNoSessionButSpendTheirLabel) {
    const auto image = counting_image(10, 10);
    // An empty monitor list fails in the geometry, the refusal below in creating the window. Each
    // uses up a label, editor-1 and editor-2, so the next successful open is editor-3 and a label
    // is never given out twice.
    auto no_monitor = open_editor_on(m_fw, image, std::nullopt, {}, false);
    ASSERT_FALSE(no_monitor);
    EXPECT_EQ(no_monitor.error(), "man hinh");

    m_fw.set_create_failure("khong tao duoc cua so");
    auto refused = open_editor_on(m_fw, image, std::nullopt, desk_monitors(), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "khong tao duoc cua so");
    // Whichever step failed, no session may stay behind, as no window would be there to close it.
    EXPECT_EQ(editor_session_count(), 0u);
    EXPECT_FALSE(m_fw.window("editor-2"));

    m_fw.set_create_failure(std::nullopt);
    EXPECT_EQ(open(image), "editor-3");
}

TEST_F(EditorWindows, TestModePlacementIsOffscreenAndReadyShowsThereWithoutFocus) {
    const auto label = open(counting_image(400, 300), std::nullopt, true);
    auto win = m_fw.fake_window(label);
    ASSERT_TRUE(win);
    auto s = win->state();
    EXPECT_EQ(s.rect.left, -20000);
    EXPECT_EQ(s.rect.top, -20000);
    EXPECT_TRUE(s.skip_taskbar);
    EXPECT_FALSE(s.visible);

    ready_editor_window(m_fw, label, true);
    // The state is a snapshot, so it has to be fetched again after the window was shown.
    s = win->state();
    EXPECT_TRUE(s.visible);
    EXPECT_FALSE(s.focused);
    EXPECT_EQ(s.rect.left, -20000);
    EXPECT_EQ(s.rect.right - s.rect.left, 980);  // the size is kept
}

TEST_F(EditorWindows, ReadyShowsAndFocusesTheCallingWindowOnly) {
    const auto a = open(counting_image(400, 300));
    const auto b = open(counting_image(400, 300));
    ready_editor_window(m_fw, a, false);
    EXPECT_TRUE(m_fw.fake_window(a)->state().visible);
    EXPECT_TRUE(m_fw.fake_window(a)->state().focused);
    // The second editor was opened the same way, so its staying hidden shows that the label alone
    // picks the window.
    EXPECT_FALSE(m_fw.fake_window(b)->state().visible);
    ready_editor_window(m_fw, "editor-99", false);  // gone: nothing happens

    // Through the router the window comes from the call, whatever the mode.
    auto answer = call("ed_ready", b);
    EXPECT_TRUE(answer->json().is_null());
    // Only visibility is checked, because whether the window also takes the focus depends on the
    // mode the tests run in.
    EXPECT_TRUE(m_fw.fake_window(b)->state().visible);
}

TEST_F(EditorWindows, InfoAnswersTheCallingWindowsItemOrNull) {
    LibraryItem item;
    item.id = 42;
    item.path = "/pics/x.png";
    item.name = "x.png";
    item.kind = "image";
    item.w = 4;
    item.h = 3;
    const auto with_item = open(counting_image(4, 3), item);
    const auto without = open(counting_image(4, 3));

    auto answer = call("ed_info", with_item);
    ASSERT_FALSE(answer->is_error()) << answer->text();
    // Compared as text, not as parsed JSON, to fix the order of the keys and to show that zero
    // fields are written out.
    EXPECT_EQ(answer->text(), R"({"item":{"id":42,"path":"/pics/x.png","name":"x.png","kind":"image","w":4,"h":3,)"
                              R"("ms":0,"size":0,"mtime":0}})");
    // A session without an item and a window without a session give the same answer, so a page
    // cannot tell them apart by ed_info.
    EXPECT_EQ(call("ed_info", without)->json(), Json({{"item", nullptr}}));
    EXPECT_EQ(call("ed_info", "main")->json(), Json({{"item", nullptr}}));
}

TEST_F(EditorWindows, DirtyIsASetAndCloseDestroysAtOnceClearingEverything) {
    const auto a = open(counting_image(8, 8));
    const auto b = open(counting_image(8, 8));
    // Setting the mark twice has the effect of setting it once; with a counter, one later "off"
    // would not clear it.
    call("ed_dirty", a, {{"on", true}});
    call("ed_dirty", a, {{"on", true}});
    call("ed_dirty", b, {{"on", true}});
    EXPECT_EQ(dirty_editor_labels(), (std::set<std::string>{a, b}));
    call("ed_dirty", b, {{"on", false}});
    EXPECT_EQ(dirty_editor_labels(), (std::set<std::string>{a}));

    // A dirty editor closes without any question and leaves nothing behind.
    auto answer = call("ed_close", a);
    EXPECT_TRUE(answer->json().is_null());
    EXPECT_FALSE(m_fw.window(a));
    EXPECT_TRUE(dirty_editor_labels().empty());
    EXPECT_FALSE(find_editor_session(a));
    EXPECT_TRUE(find_editor_session(b));
    EXPECT_TRUE(m_fw.events_named("ask-close").empty());

    // Already destroyed: no editor any more, and nothing to do.
    EXPECT_TRUE(call("ed_close", a)->json().is_null());
    EXPECT_TRUE(m_fw.window(b));
    auto bad = call("ed_dirty", b, Json::object());
    EXPECT_TRUE(bad->is_error());  // `on` is required
}

TEST_F(EditorWindows, SystemCloseIsRefusedAndAsksThePage) {
    const auto a = open(counting_image(8, 8));
    // Stands for a close from the window manager. The window and its session must survive it,
    // since the page may hold unsaved changes and decides by calling ed_close itself.
    m_fw.fake_window(a)->close();
    EXPECT_TRUE(m_fw.window(a));
    const auto asked = m_fw.events_named("ask-close");
    ASSERT_EQ(asked.size(), 1u);
    // The question goes only to the window being closed, not to other editors.
    EXPECT_EQ(asked[0].target, a);
    EXPECT_TRUE(find_editor_session(a));
}

// The window commands from the main page or the bar: each answers null and changes nothing,
// and the program still quits and answers its editors afterwards.
TEST_F(EditorWindows, WindowCommandsFromOtherWindowsChangeNothing) {
    m_fw.add_window("main");
    m_fw.add_window("bar");
    const auto editor = open(counting_image(2, 1));
    // Each command is one that would change an editor: mark it, destroy it or show it. The checks
    // in the loop look for exactly these three effects.
    const std::pair<const char*, Json> cases[] = {
        {"ed_dirty", {{"on", true}}},
        {"ed_close", Json::object()},
        {"ed_ready", Json::object()},
    };
    // The first two labels have windows but no editor session; "editor-99" looks like an editor
    // but has neither.
    for (const char* label : {"main", "bar", "editor-99"}) {
        for (const auto& [command, args] : cases) {
            SCOPED_TRACE(std::string(label) + " " + command);
            auto answer = m_fw.invoke(command, args, label);
            ASSERT_TRUE(answer->wait());
            ASSERT_FALSE(answer->is_error()) << answer->text();
            EXPECT_TRUE(answer->json().is_null());
            EXPECT_TRUE(dirty_editor_labels().empty());
            EXPECT_TRUE(m_fw.window("main"));
            EXPECT_TRUE(m_fw.window("bar"));
            EXPECT_TRUE(m_fw.window(editor));
            // Both windows were added hidden, so an ed_ready that acted on any caller would make
            // them visible.
            EXPECT_FALSE(m_fw.fake_window("main")->state().visible);
            EXPECT_FALSE(m_fw.fake_window("bar")->state().visible);
        }
    }
    // Nothing holds up an exit, and the editor itself is still served.
    EXPECT_FALSE(ask_close(m_fw));
    EXPECT_TRUE(m_fw.events_named("ask-close").empty());
    // The same commands still work for the real editor, so the null answers above were not the
    // result of commands that had stopped working.
    EXPECT_TRUE(call("ed_dirty", editor, {{"on", true}})->json().is_null());
    EXPECT_EQ(dirty_editor_labels(), (std::set<std::string>{editor}));
    EXPECT_TRUE(call("ed_close", editor)->json().is_null());
    EXPECT_FALSE(m_fw.window(editor));
}

}  // namespace
}  // namespace zav
