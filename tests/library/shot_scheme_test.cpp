/*
 * Follows a thumbnail request from its path to its answer: reading the id, queueing, finding the
 * row, serving the stored JPEG or making it from the capture, and replying 200 or 404. The first
 * tests take the parser, the reply builder and the queue alone; the fixture tests send requests
 * through shot_protocol and its workers. Answers come back through callbacks, so each request has
 * its own promise and a time limit. The database is new for each test, but the data directory is
 * shared by the whole binary, so png_item clears any thumbnail left under a reused id.
 */
#include "library/shot_scheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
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

// 0 doubles as "no id": bad text, an empty path and overflow all give it. Slashes are dropped at
// both ends only, so "///7//" is 7 but "/1/2" is 0, and one sign at most is accepted.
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

// 31536000 is 365 * 24 * 3600 seconds. The 404 carries no cache header, so it does not tell the
// client to keep a failure that a later request may not meet.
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

// The queue works as a stack: 1 to 4 go in, 4 and 3 come out, then 9 goes in and comes out ahead
// of 2. The null callbacks are fine because nothing here answers a request.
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
    // take() would wait forever on the empty queue, so the end is checked with try_take().
    EXPECT_FALSE(queue.try_take());
}

TEST(ThumbQueue, WakesAWaitingWorker) {
    ThumbQueue queue;
    // launch::async forces a thread of its own. A deferred call would make wait_for return
    // deferred instead of timeout.
    auto taken = std::async(std::launch::async, [&] { return queue.take().id; });
    // Still waiting after 50 ms shows that take() blocks on an empty queue instead of returning
    // something made up.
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
        // The callback shares ownership of the promise, so an answer that arrives after the time
        // limit still has a live object to write to.
        auto done = std::make_shared<std::promise<platform::SchemeResponse>>();
        auto answer = done->get_future();
        platform::SchemeRequest req;
        req.uri = "shot://localhost" + path;
        req.path = path;
        shot_protocol(req, [done](platform::SchemeResponse r) { done->set_value(std::move(r)); });
        // A lost callback becomes a named failure after 10 seconds instead of a hung test run.
        if (answer.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "no answer for " << path;
            return {};
        }
        return answer.get();
    }

    // Stores the row with size 0 x 0, as for a file not yet measured, so a size seen later must
    // come from making the thumbnail.
    LibraryItem png_item(const std::string& name, int w, int h) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 90);
        auto png = encode_png(rgb.data(), w, h, 3);
        EXPECT_TRUE(png);
        test::write_file(m_dir / name, *png);
        auto item = db_upsert_item(m_dir / name, "image", 0, 0, 0);
        EXPECT_TRUE(item);
        // A thumbnail left by an earlier test under the same id would be served in place of one
        // made from this picture.
        std::error_code ec;
        fs::remove(thumb_path(item->id), ec);  // ids start again in each test's database
        return *item;
    }

    fs::path m_dir;
};

TEST_F(ShotScheme, MakesTheThumbnailThenServesTheStoredOne) {
    // The longer side is brought down to 320: 2000 * 0.16 = 320 and 1000 * 0.16 = 160.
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
    // The row takes the size of the capture, not that of the thumbnail.
    EXPECT_EQ(row->w, 1000);
    EXPECT_EQ(row->h, 2000);

    // The second answer comes from the stored file: the capture file is not read again.
    fs::remove(m_dir / "a.png");
    // No listing runs in this test, so the row outlives its capture file and the request can still
    // find the id.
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
    // The row alone must not count as proof that a thumbnail exists; the file has to be there. The
    // closing slash checks that both spellings reach the same item.
    auto again = request("/" + std::to_string(item.id) + "/");
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(fs::exists(thumb_path(item.id)));
}

TEST_F(ShotScheme, AnswersNotFoundForNamesWithoutARow) {
    png_item("c.png", 10, 10);
    // "/4242" is a valid id without a row, and the others read as 0. "/1x" could hit the row just
    // added if leading digits alone were accepted.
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
        // Odd turns ask for the real item and even turns for id 999, which has no row. This gives
        // six answers of 200 and six of 404, so an answer sent to the wrong callback shows up.
        // Only the path is filled in, as the id is read from it.
        req.path = "/" + std::to_string(i % 2 ? item.id : 999);
        shot_protocol(req, [done](platform::SchemeResponse r) { done->set_value(std::move(r)); });
    }
    // Waiting in sending order is fine even if the workers finish in another order, because each
    // future keeps its own result.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(answers[i].wait_for(10s), std::future_status::ready);
        EXPECT_EQ(answers[i].get().status, i % 2 ? 200 : 404);
    }
}

// A capture file swapped behind its row is never read through; a thumbnail file swapped for a
// link, a FIFO or a folder is not served, and the thumbnail is made again from the capture.
TEST_F(ShotScheme, SwappedFilesAreNeverServed) {
    const auto outside_dir = test::fresh_dir("shot-outside");
    std::vector<std::uint8_t> rgb(40 * 30 * 3, 10);
    // A valid picture, so a request that followed the link to it would succeed with 200 and fail
    // the check below.
    test::write_file(outside_dir / "private.png", *encode_png(rgb.data(), 40, 30, 3));
    const auto item = png_item("swap.png", 64, 48);
    fs::remove(m_dir / "swap.png");
    fs::create_symlink(outside_dir / "private.png", m_dir / "swap.png");
    EXPECT_EQ(request("/" + std::to_string(item.id)).status, 404);
    fs::remove(m_dir / "swap.png");
    fs::create_directories(m_dir / "swap.png");
    EXPECT_EQ(request("/" + std::to_string(item.id)).status, 404);
    // The folder is empty, so a plain remove is enough.
    fs::remove(m_dir / "swap.png");

    const auto real = png_item("real.png", 64, 48);
    const auto first = request("/" + std::to_string(real.id));
    ASSERT_EQ(first.status, 200);
    const auto stored = thumb_path(real.id);
    // Also a valid JPEG, but of another picture, so serving it would show as a body different from
    // the first answer.
    const std::string foreign = encode_jpeg_rgb(rgb.data(), 40, 30, 90).value();
    test::write_file(outside_dir / "foreign.jpg", foreign);
    struct Swap {
        const char* name;
        std::function<void()> make;
    };
    // Each entry puts something else in the place of the stored thumbnail. Opening a FIFO for
    // reading normally blocks until a writer comes, so a plain open would hold a worker past the
    // time limit. The oversized file starts as a good JPEG and is stretched to 64 MiB, so its
    // first bytes alone do not give it away.
    const Swap swaps[] = {
        {"link", [&] { fs::create_symlink(outside_dir / "foreign.jpg", stored); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(stored.c_str(), 0600), 0); }},
        {"oversized", [&] {
             test::write_file(stored, foreign);
             fs::resize_file(stored, std::uintmax_t(64) << 20);
         }},
    };
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.name);
        // Clears what the last round left, since creating a link or a FIFO fails when the name is
        // taken. Removing a link leaves its target alone.
        fs::remove(stored);
        swap.make();
        const auto again = request("/" + std::to_string(real.id));
        EXPECT_EQ(again.status, 200);
        // Equal bytes show that the thumbnail was made again from the same capture.
        EXPECT_EQ(again.body, first.body);
        // Writing the new thumbnail must replace a link, not write through it into the file
        // outside.
        EXPECT_EQ(test::read_file(outside_dir / "foreign.jpg"), foreign);
    }
}

// Huge files named .png that hold no picture beside a real one: each costs one small read and
// answers 404, and the real one is answered.
TEST_F(ShotScheme, JunkFilesNamedPngBesideARealOneAreNotFound) {
    std::vector<std::int64_t> junk;
    for (int i = 0; i < 4; ++i) {
        const auto path = m_dir / ("junk" + std::to_string(i) + ".png");
        test::write_file(path, "");
        // Stretching the empty file to 1000 MiB fills it with zero bytes, so it has no PNG
        // signature. Reading it whole would be costly, while its first bytes are enough to refuse
        // it.
        fs::resize_file(path, std::uintmax_t(1000) << 20);
        auto row = db_upsert_item(path, "image", 0, 0, 0);
        ASSERT_TRUE(row);
        junk.push_back(row->id);
    }
    const auto real = png_item("real.png", 20, 10);
    std::vector<std::future<platform::SchemeResponse>> answers;
    // The real item is sent last, so index 4 is the one answer expected to be 200.
    for (std::int64_t id : {junk[0], junk[1], junk[2], junk[3], real.id}) {
        auto done = std::make_shared<std::promise<platform::SchemeResponse>>();
        answers.push_back(done->get_future());
        platform::SchemeRequest req;
        req.path = "/" + std::to_string(id);
        shot_protocol(req, [done](platform::SchemeResponse r) { done->set_value(std::move(r)); });
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_EQ(answers[i].wait_for(10s), std::future_status::ready);
        EXPECT_EQ(answers[i].get().status, i < 4 ? 404 : 200) << i;
    }
}

TEST_F(ShotScheme, WithoutADatabaseEveryRequestIsNotFound) {
    const auto item = png_item("e.png", 64, 64);
    ASSERT_EQ(request("/" + std::to_string(item.id)).status, 200);
    // The thumbnail file is still on disk after the first request. Without a row to look up it
    // must not be served by its id alone.
    reset_database_for_test();
    EXPECT_EQ(request("/" + std::to_string(item.id)).status, 404);
}

}  // namespace
}  // namespace zav
