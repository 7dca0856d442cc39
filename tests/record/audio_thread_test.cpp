// The source threads: the device loop driven by a scripted stream, the test-mode tones and the
// start, feed and stop of one recording's sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "record/audio_thread.h"
#include "record/record_env.h"

namespace zav {
namespace {

using namespace std::chrono_literals;

// A stream that replays one scripted read per poll and then fails like a device that went away.
class ScriptedStream final : public platform::AudioStream {
public:
    struct Read {
        std::function<void()> before;  // runs first, e.g. pausing the clock
        std::vector<platform::AudioPacket> packets;
    };
    ScriptedStream(std::deque<Read> reads, std::atomic<int>* stops) : m_reads(std::move(reads)), m_stops(stops) {}

    Status read_packets(const std::function<void(const platform::AudioPacket&)>& on_packet) override {
        if (m_reads.empty()) return fail("Connection terminated (0x0000000B)");
        Read read = std::move(m_reads.front());
        m_reads.pop_front();
        if (read.before) read.before();
        for (const auto& p : read.packets) on_packet(p);
        return {};
    }
    Status stop() override {
        ++*m_stops;
        return {};
    }

private:
    std::deque<Read> m_reads;
    std::atomic<int>* m_stops;
};

std::string app_log() { return test::read_file(test::record_data_dir() / "logs" / "app.log"); }

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class AudioThreadTest : public ::testing::Test {
protected:
    void SetUp() override { test::record_data_dir(); }
    SharedClock clock;
    std::atomic<bool> stop{false};
    AudioRing ring;
    SharedWarnings warnings;
    std::atomic<int> stops{0};
};

TEST_F(AudioThreadTest, DeviceLoopFilesPacketsDropsPausedOnesAndReportsALostDevice) {
    static const std::vector<std::int16_t> loud(960, 1'234);
    auto packet = [](std::int64_t time, bool silent = false) {
        platform::AudioPacket p;
        p.frames = 480;
        p.silent = silent;
        p.samples = silent ? nullptr : loud.data();
        p.time = time;
        return p;
    };
    std::deque<ScriptedStream::Read> reads;
    reads.push_back({nullptr, {packet(0), packet(100'000, true)}});
    // Paused after 20 ms for 5 s: what comes meanwhile is dropped.
    reads.push_back({[this] { clock.clock.pause(200'000); }, {packet(200'000), packet(30'000'000)}});
    reads.push_back({[this] { clock.clock.resume(50'200'000); }, {packet(50'200'000)}});
    const auto before = count_of(app_log(), "thu tieng Mic loi: Connection terminated (0x0000000B)");

    run_stream_capture(std::unique_ptr<platform::AudioStream>(std::make_unique<ScriptedStream>(std::move(reads), &stops)),
                       clock, stop, ring, warnings, AudioSourceKind::Mic);

    ASSERT_EQ(ring.chunks.size(), 3u);
    EXPECT_EQ(ring.chunks[0].start, 0);
    EXPECT_EQ(ring.chunks[0].samples, loud);
    // A silent packet of 480 frames is 960 zero samples in the queue.
    EXPECT_EQ(ring.chunks[1].start, 480);
    EXPECT_EQ(ring.chunks[1].samples, std::vector<std::int16_t>(960, 0));
    // The first packet after the resume follows the last one before the pause.
    EXPECT_EQ(ring.chunks[2].start, 960);
    EXPECT_EQ(warnings.list, std::vector<std::string>{"mic"});
    EXPECT_EQ(count_of(app_log(), "[LOI] thu tieng Mic loi: Connection terminated (0x0000000B)"), before + 1);
    EXPECT_EQ(stops.load(), 0);  // a failed stream is not stopped again
}

// Opened before the clock starts: the stream runs, but what it delivers then is not filed;
// once live, packets are; a flush makes the loop read at once.
TEST_F(AudioThreadTest, AGatedStreamFilesNothingBeforeItIsLiveAndReadsOnAFlush) {
    static const std::vector<std::int16_t> loud(960, 777);
    std::atomic<int> reads_done{0};
    std::deque<ScriptedStream::Read> reads;
    for (int i = 0; i < 100'000; ++i) {
        ScriptedStream::Read r;
        r.before = [&reads_done] { ++reads_done; };
        platform::AudioPacket p;
        p.frames = 480;
        p.samples = loud.data();
        p.time = now_ticks();  // stamped when scripted: near the start, well within the join
        r.packets.push_back(p);
        reads.push_back(std::move(r));
    }
    AudioGate gate;
    AudioSourceState state;
    std::thread worker([&] {
        run_stream_capture(std::unique_ptr<platform::AudioStream>(std::make_unique<ScriptedStream>(std::move(reads), &stops)),
                           clock, stop, ring, warnings, AudioSourceKind::System, &gate, &state);
    });
    while (!state.heard.load()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(30ms);
    {
        std::lock_guard lock(ring.lock);
        EXPECT_TRUE(ring.chunks.empty());
    }
    {
        std::lock_guard lock(clock.lock);
        clock.clock.start = clock.clock.paused_at = 0;
    }
    gate.live.store(true);
    // A flush is answered by a read pass made after it was asked for.
    {
        std::unique_lock lock(gate.lock);
        const int before = reads_done.load();
        const std::uint64_t asked = ++gate.asked;
        gate.changed.notify_all();
        ASSERT_TRUE(gate.changed.wait_for(lock, 5s, [&] { return state.served >= asked; }));
        EXPECT_GT(reads_done.load(), before);
    }
    stop = true;
    {
        std::lock_guard lock(gate.lock);
        gate.changed.notify_all();
    }
    worker.join();
    EXPECT_TRUE(state.ended.load());
    std::lock_guard lock(ring.lock);
    EXPECT_FALSE(ring.chunks.empty());
    EXPECT_EQ(ring.chunks.front().samples, loud);
}

TEST_F(AudioThreadTest, DeviceThatCannotOpenWarnsAndLeavesTheRingEmpty) {
    run_stream_capture(fail("No such entity (0x00000005)"), clock, stop, ring, warnings, AudioSourceKind::System);
    EXPECT_TRUE(ring.chunks.empty());
    EXPECT_EQ(warnings.list, std::vector<std::string>{"sys"});
    EXPECT_NE(app_log().find("[LOI] thu tieng System loi: No such entity (0x00000005)"), std::string::npos);
}

TEST_F(AudioThreadTest, StopFlagStopsTheStreamWithoutWarning) {
    std::deque<ScriptedStream::Read> reads(10'000);  // empty reads: far more than the test lasts
    std::thread worker([&] {
        run_stream_capture(std::unique_ptr<platform::AudioStream>(std::make_unique<ScriptedStream>(std::move(reads), &stops)),
                           clock, stop, ring, warnings, AudioSourceKind::System);
    });
    std::this_thread::sleep_for(50ms);
    stop = true;
    worker.join();
    EXPECT_EQ(stops.load(), 1);
    EXPECT_TRUE(warnings.list.empty());
}

// Both test tones through the whole path: threads, rings and mixer. The track is their sum.
TEST(AudioCaptureTest, TestModeTrackIsTheSumOfBothTones) {
    test::record_data_dir();
    RecordingControl recording;
    {
        std::lock_guard lock(recording.clock->lock);
        recording.clock->clock.start = recording.clock->clock.paused_at = now_ticks();
    }
    std::vector<std::int16_t> track;
    AudioWriteFn collect = [&track](const std::int16_t* s, std::size_t count, std::int64_t position) -> Status {
        EXPECT_EQ(position * 2, static_cast<std::int64_t>(track.size()));
        track.insert(track.end(), s, s + count);
        return {};
    };
    AudioCapture audio;
    audio.start(recording, /*test=*/true, /*sys_audio=*/true, /*mic=*/true);
    ASSERT_TRUE(audio.has_audio());
    std::this_thread::sleep_for(400ms);
    // The tones are generated up to the present every 10 ms; 200 ms back is surely in the rings.
    std::int64_t target = 0;
    {
        std::lock_guard lock(recording.clock->lock);
        target = audio_position(recording.clock->clock, now_ticks() - 2'000'000);
    }
    ASSERT_GT(target, 4'800);
    ASSERT_TRUE(audio.feed(collect, target));
    EXPECT_EQ(audio.written(), target);
    audio.stop();
    EXPECT_FALSE(audio.has_audio());
    EXPECT_TRUE(recording.warnings->list.empty());

    const auto a = make_test_tone(440.0, 0, target);
    const auto b = make_test_tone(1'000.0, 0, target);
    ASSERT_EQ(track.size(), a.size());
    for (std::size_t i = 0; i < track.size(); ++i) ASSERT_EQ(track[i], a[i] + b[i]) << i;
}

TEST(AudioCaptureTest, TestToneContinuesAcrossAPause) {
    test::record_data_dir();
    RecordingControl recording;
    {
        std::lock_guard lock(recording.clock->lock);
        recording.clock->clock.start = now_ticks();
    }
    AudioCapture audio;
    audio.start(recording, true, false, true);
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(recording.clock->lock);
        recording.clock->clock.pause(now_ticks());
    }
    std::this_thread::sleep_for(150ms);
    {
        std::lock_guard lock(recording.clock->lock);
        recording.clock->clock.resume(now_ticks());
    }
    std::this_thread::sleep_for(300ms);
    std::int64_t target = 0;
    {
        std::lock_guard lock(recording.clock->lock);
        target = audio_position(recording.clock->clock, now_ticks() - 1'500'000);
    }
    std::vector<std::int16_t> track;
    ASSERT_TRUE(audio.feed(
        [&track](const std::int16_t* s, std::size_t count, std::int64_t) -> Status {
            track.insert(track.end(), s, s + count);
            return {};
        },
        target));
    audio.stop();
    // No hole and no jump where the pause was: the whole track is one unbroken 1 kHz tone.
    EXPECT_EQ(track, make_test_tone(1'000.0, 0, target));
}

TEST(AudioCaptureTest, NoSourceMeansNoThreadsAndNothingWritten) {
    RecordingControl recording;
    AudioCapture audio;
    audio.start(recording, true, false, false);
    EXPECT_FALSE(audio.has_audio());
    int writes = 0;
    ASSERT_TRUE(audio.feed(
        [&writes](const std::int16_t*, std::size_t, std::int64_t) -> Status {
            ++writes;
            return {};
        },
        48'000));
    EXPECT_EQ(writes, 0);
    audio.stop();
    audio.stop();  // idempotent
}

}  // namespace
}  // namespace zav
