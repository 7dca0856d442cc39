#pragma once
// Shared set-up of the editor tests: the fake framework routing IPC through the real router and
// window events through the real handler, empty session and dirty tables, the monitors of a
// two-monitor desk, and a helper that opens an editor on an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/captured_image.h"
#include "base/desktop_model.h"
#include "library/editor_commands.h"
#include "library/editor_sessions.h"
#include "library/editor_window.h"
#include "shell/router.h"
#include "shell/window_events.h"
#include "support/fake_framework.h"

namespace zav::test {

// A 1920 x 1080 primary monitor at scale 1 and a 1280 x 1024 one to its right.
inline std::vector<MonitorInfo> desk_monitors() {
    return {MonitorInfo{Rect{0, 0, 1920, 1080}, 1, 1.0f, Rect{0, 0, 1920, 1040}},
            MonitorInfo{Rect{1920, 0, 3200, 1024}, 2, 1.0f, Rect{1920, 0, 3200, 1024}}};
}

// An image at (x, y) whose pixels are the bytes 0, 1, 2, ... (mod 256).
inline ImagePtr counting_image(int w, int h, int x = 0, int y = 0) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i);
    return make_image(x, y, w, h, std::move(px)).value();
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_editor_sessions_for_test();
        reset_window_events_for_test();
        platform::set_framework(&m_fw);
        m_fw.set_invoke_handler(invoke_router);
        // What the run routine's window-event handler does for a destroyed editor, session
        // removal included (the shell reaches the session table through its exit seam).
        m_fw.set_window_event_handler([](platform::Framework& fw, platform::WindowEvent& ev) {
            on_window_event(fw, ev);
            if (ev.kind == platform::WindowEvent::Kind::Destroyed) erase_editor_session(ev.label);
        });
        register_editor_commands();
    }
    void TearDown() override {
        m_fw.wait_tasks();
        reset_editor_sessions_for_test();
        reset_window_events_for_test();
    }

    // Opens an editor placed on screen; answers its label ("" on failure, with a test failure).
    std::string open(ImagePtr image, std::optional<LibraryItem> item = std::nullopt, bool offscreen = false) {
        const auto before = m_fw.window_labels();
        auto done = open_editor_on(m_fw, std::move(image), std::move(item), desk_monitors(), offscreen);
        EXPECT_TRUE(done) << (done ? "" : done.error());
        for (const auto& label : m_fw.window_labels())
            if (std::find(before.begin(), before.end(), label) == before.end()) return label;
        return "";
    }

    // Runs a command as the page of window `label` and waits for its answer.
    RecordingResponderPtr call(const std::string& command, const std::string& label, const Json& args = Json::object()) {
        auto answer = m_fw.invoke(command, args, label);
        EXPECT_TRUE(answer->wait()) << command;
        return answer;
    }

    FakeFramework m_fw;
};

}  // namespace zav::test
