// The desktop's folder dialog behind `dir_pick`, on a real display: the asking thread waits
// while the main loop keeps turning, and the user's choice (or cancel) comes back to it.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <future>
#include <thread>

#include "library_env.h"
#include "platform/folder_dialog.h"
#include "support/fake_framework.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class GtkFolderDialog : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set";
        // The test binary keeps the C locale: other tests format numbers.
        gtk_disable_setlocale();
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "the display cannot be opened";
        m_fw = std::make_unique<test::FakeFramework>();
        platform::set_framework(m_fw.get());
        m_fw->set_post_mode(test::FakeFramework::PostMode::Queued);
        platform::set_folder_dialog(nullptr);
    }
    void TearDown() override {
        // A dialog a failed check left open is cancelled, so no waiting thread is left behind.
        if (m_fw) {
            while (GtkDialog* left = visible_dialog()) {
                gtk_dialog_response(left, GTK_RESPONSE_CANCEL);
                turn_until([&] { return visible_dialog() != left; });
            }
        }
        m_fw.reset();
        for (auto& f : m_answers)
            if (f.valid()) f.wait();
    }

    std::future<std::optional<fs::path>>& ask(std::string owner) {
        m_answers.push_back(std::async(std::launch::async, [owner] { return platform::folder_dialog().pick_folder(owner); }));
        return m_answers.back();
    }

    static GtkDialog* visible_dialog() {
        GtkDialog* found = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* w = all; w; w = w->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                found = GTK_DIALOG(w->data);
        g_list_free(all);
        return found;
    }

    // Turns the main loop (the posts and GTK's events) until pred holds, at most 10 s.
    template <class Pred>
    bool turn_until(Pred pred) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            m_fw->run_posted();
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            if (pred()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    GtkDialog* open_dialog() {
        GtkDialog* found = nullptr;
        turn_until([&] { return (found = visible_dialog()) != nullptr; });
        return found;
    }

    std::deque<std::future<std::optional<fs::path>>> m_answers;  // references stay valid
    std::unique_ptr<test::FakeFramework> m_fw;
};

TEST_F(GtkFolderDialog, AnswersTheChosenFolderOrNothingWhenCancelled) {
    const fs::path chosen = test::fresh_dir("picked");
    auto& answer = ask("main");
    GtkDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);  // still waiting for the user
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), chosen.c_str());
    ASSERT_TRUE(turn_until([&] {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        const bool there = name && chosen == name;
        g_free(name);
        return there;
    }));
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(turn_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), chosen);

    auto& cancelled = ask("");
    dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(turn_until([&] { return cancelled.wait_for(0s) == std::future_status::ready; }));
    EXPECT_FALSE(cancelled.get());
}

TEST_F(GtkFolderDialog, OnTheMainLoopItAnswersNothingAtOnce) {
    EXPECT_FALSE(platform::folder_dialog().pick_folder("main"));
}

}  // namespace
}  // namespace zav
