#pragma once
// Shared set-up of the capture-flow and bar-act tests: test mode (synthetic desktop, test-mode
// picker, clipboard as test log, "test-trash"), a data directory with its log, a fresh database
// and capture folder per test, the fake framework with a main and a bar window, and every
// process-wide slot emptied before and after each test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/test_mode.h"
#include "capture/bar_state.h"
#include "capture/flow.h"
#include "capture/picker_slot.h"
#include "capture/shot_state.h"
#include "record/recording_control.h"
#include "shell/database.h"
#include "shell/settings.h"
#include "support/fake_framework.h"

namespace zav::test {

// Test mode is decided on the first test_mode() call, which comes after static initialisation.
inline const bool kFlowTestMode = [] {
    ::setenv("ZAV_SHOT_TEST", "1", 1);
    return true;
}();

inline std::filesystem::path flow_fresh_dir(const std::string& name) {
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / (name + "-XXXXXX")).string();
    const char* made = ::mkdtemp(tmpl.data());
    return made ? std::filesystem::path(made) : std::filesystem::path(tmpl);
}

// The data directory of the binary: ours, unless another test filled the slot first.
inline std::filesystem::path flow_data_dir() {
    static const std::filesystem::path dir = [] {
        set_data_dir(flow_fresh_dir("zav-flow"));
        std::filesystem::create_directories(data_dir() / "logs");
        return data_dir();
    }();
    return dir;
}

inline std::string flow_read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls until pred holds, up to about five seconds.
template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

class CaptureEnv : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test_mode());
        flow_data_dir();
        platform::set_framework(&m_fw);
        FakeWindowState visible;
        visible.visible = true;
        m_main = m_fw.add_window("main", visible);
        m_bar = m_fw.add_window("bar");
        reset_database_for_test();
        open_database(flow_fresh_dir("flow-db") / "app.db");
        ASSERT_TRUE(database_open());
        m_pictures = flow_fresh_dir("flow-pictures");
        set_app({{"dir", m_pictures.string()}, {"format", "png"}, {"autoCopy", true}, {"autoSave", true},
                 {"allScreens", false}, {"delay", false}});
        reset_slots();
    }
    void TearDown() override {
        (void)test_picker_esc();
        EXPECT_TRUE(wait_capture_flows_idle(std::chrono::seconds(10)));
        EXPECT_TRUE(m_fw.wait_tasks());
        reset_slots();
        reset_database_for_test();
        reset_settings_for_test();
    }
    void reset_slots() {
        reset_bar_state_for_test();
        reset_shot_state_for_test();
        clear_current_recording();
        take_test_log();
        m_fw.clear_events();
    }
    void set_app(const Json& app) { apply_settings(m_fw, Json{{"app", app}}); }

    // The files in the capture folder.
    std::vector<std::filesystem::path> pictures() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(m_pictures)) out.push_back(e.path());
        return out;
    }
    // The payloads of every "bar" event so far.
    std::vector<Json> bar_events() const {
        std::vector<Json> out;
        for (const auto& e : m_fw.events_named("bar")) out.push_back(e.payload);
        return out;
    }
    // Starts a flow and waits until it has ended.
    void run_flow(const std::string& kind, bool from_main_page = false) {
        flow_start(m_fw, kind, from_main_page);
        ASSERT_TRUE(wait_capture_flows_idle(std::chrono::seconds(10)));
    }

    FakeFramework m_fw;
    std::shared_ptr<FakeWindow> m_main;
    std::shared_ptr<FakeWindow> m_bar;
    std::filesystem::path m_pictures;
};

}  // namespace zav::test
