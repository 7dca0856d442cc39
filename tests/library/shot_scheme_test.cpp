#include "library/shot_scheme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "library/image_codec.h"
#include "library/items.h"
#include "library/thumb.h"
#include "library_env.h"
#include "shell/database.h"

namespace zav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ShotRequestId, ReadsTheWholePathAsASignedDecimal) {
    struct Case {
        const char* path;
        std::int64_t id;
    };
    const Case cases[] = {
        {"/12", 12},
        {"/12/", 12},
        {"///7//", 7},
        {"/+5", 5},
        {"/-3", -3},
        {"/0", 0},
        {"/", 0},
        {"", 0},
        {"/abc", 0},
        {"/12abc", 0},
        {"/1/2", 0},
        {"/+", 0},
        {"/+-5", 0},
        {"/ 5", 0},
        {"/9223372036854775807", INT64_MAX},
        {"/9223372036854775808", 0},  // overflow
        {"/-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(shot_request_id(c.path), c.id) << '"' << c.path << '"';
}

TEST(RespondImage, AnswersJpegCacheableForAYearOrAnEmpty404) {
    platform::SchemeResponse got;
    respond_image([&](platform::SchemeResponse r) { got = std::move(r); }, std::string("JPEG"));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.content_type, "image/jpeg");
    ASSERT_EQ(got.headers.size(), 1u);
    EXPECT_EQ(got.headers[0].first, "cache-control");
    EXPECT_EQ(got.headers[0].second, "max-age=31536000, immutable");
    EXPECT_EQ(got.body, "JPEG");

    respond_image([&](platform::SchemeResponse r) { got = std::move(r); }, std::nullopt);
    EXPECT_EQ(got.status, 404);
    EXPECT_TRUE(got.content_type.empty());
    EXPECT_TRUE(got.headers.empty());
    EXPECT_TRUE(got.body.empty());
}

TEST(ThumbQueue, ServesTheNewestRequestFirst) {
    ThumbQueue queue;
    for (std::int64_t id = 1; id <= 4; ++id) queue.push({id, nullptr});
    EXPECT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue.take().id, 4);
    EXPECT_EQ(queue.take().id, 3);
    queue.push({9, nullptr});  // scrolled on: the card that came into view last goes first
    EXPECT_EQ(queue.take().id, 9);
    EXPECT_EQ(queue.take().id, 2);
    queue.push({2, nullptr});  // the same id again is a request of its own
    EXPECT_EQ(queue.take().id, 2);
    EXPECT_EQ(queue.take().id, 1);
    EXPECT_FALSE(queue.try_take());
}

TEST(ThumbQueue, WakesAWaitingWorker) {
    ThumbQueue queue;
    auto taken = std::async(std::launch::async, [&] { return queue.take().id; });
    EXPECT_EQ(taken.wait_for(50ms), std::future_status::timeout);
    queue.push({42, nullptr});
    ASSERT_EQ(taken.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(taken.get(), 42);
}

class ShotScheme : public ::testing::Test {
protected:
    void SetUp() override {
        test::library_data_dir();
        reset_database_for_test();
        open_database(test::fresh_dir("shotdb") / "app.db");
        ASSERT_TRUE(database_open());
        m_dir = test::fresh_dir("shots");
    }
    void TearDown() override { reset_database_for_test(); }

    // One request through the scheme handler and the real workers.
    platform::SchemeResponse request(const std::string& path) {
        auto done = std::make_shared<std::promise<platform::SchemeResponse>>();
        auto answer = done->get_future();
        platform::SchemeRequest req;
        req.uri = "shot://localhost" + path;
        req.path = path;
        shot_protocol(req, [done](platform::SchemeResponse r) { done->set_value(std::move(r)); });
        if (answer.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "no answer for " << path;
            return {};
        }
        return answer.get();
    }

    LibraryItem png_item(const std::string& name, int w, int h) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 90);
        auto png = encode_png(rgb.data(), w, h, 3);
        EXPECT_TRUE(png);
        test::write_file(m_dir / name, *png);
        auto item = db_upsert_item(m_dir / name, "image", 0, 0, 0);
        EXPECT_TRUE(item);
        std::error_code ec;
        fs::remove(item_thumb_path(item->id), ec);  // ids start again in each test's database
        return *item;
    }

    fs::path m_dir;
};

TEST_F(ShotScheme, MakesTheThumbnailThenServesTheStoredOne) {
    const auto item = png_item("a.png", 1000, 2000);
    auto first = request("/" + std::to_string(item.id));
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"cache-control", "max-age=31536000, immutable"}}));
    auto decoded = decode_jpeg(first.body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->w, 160);
    EXPECT_EQ(decoded->h, 320);
    auto row = db_get_item(item.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->w, 1000);
    EXPECT_EQ(row->h, 2000);

    // The second answer comes from the stored file: the capture file is not read again.
    fs::remove(m_dir / "a.png");
    auto second = request("/" + std::to_string(item.id));
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, first.body);

    // With the stored file gone too, it is made anew, which now fails.
    fs::remove(thumb_path(item.id));
    EXPECT_EQ(request("/" + std::to_string(item.id)).status, 404);
}

TEST_F(ShotScheme, ADeletedThumbnailIsMadeAgain) {
    const auto item = png_item("b.png", 300, 200);
    ASSERT_EQ(request("/" + std::to_string(item.id)).status, 200);
    fs::remove(thumb_path(item.id));
    auto again = request("/" + std::to_string(item.id) + "/");
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(fs::exists(thumb_path(item.id)));
}

TEST_F(ShotScheme, AnswersNotFoundForNamesWithoutARow) {
    png_item("c.png", 10, 10);
    for (const char* path : {"/abc", "/4242", "/", "/0", "/1x"}) {
        auto r = request(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_TRUE(r.body.empty());
    }
}

TEST_F(ShotScheme, EveryRequestOfABurstIsAnswered) {
    const auto item = png_item("d.png", 640, 480);
    std::vector<std::future<platform::SchemeResponse>> answers;
    for (int i = 0; i < 12; ++i) {
        auto done = std::make_shared<std::promise<platform::SchemeResponse>>();
        answers.push_back(done->get_future());
        platform::SchemeRequest req;
        req.path = "/" + std::to_string(i % 2 ? item.id : 999);
        shot_protocol(req, [done](platform::SchemeResponse r) { done->set_value(std::move(r)); });
    }
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(answers[i].wait_for(10s), std::future_status::ready);
        EXPECT_EQ(answers[i].get().status, i % 2 ? 200 : 404);
    }
}

TEST_F(ShotScheme, WithoutADatabaseEveryRequestIsNotFound) {
    const auto item = png_item("e.png", 64, 64);
    ASSERT_EQ(request("/" + std::to_string(item.id)).status, 200);
    reset_database_for_test();
    EXPECT_EQ(request("/" + std::to_string(item.id)).status, 404);
}

}  // namespace
}  // namespace zav
