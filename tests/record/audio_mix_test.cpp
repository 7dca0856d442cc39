// Positions, queue filing, the test tone and the mixer of a recording's sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "record/audio.h"

namespace zav {
namespace {

std::vector<std::int16_t> constant(std::int64_t frames, std::int16_t left, std::int16_t right) {
    std::vector<std::int16_t> s;
    for (std::int64_t i = 0; i < frames; ++i) {
        s.push_back(left);
        s.push_back(right);
    }
    return s;
}

// Collects what the mixer writes, checking that windows follow each other without a gap.
struct Collected {
    std::vector<std::int16_t> samples;
    std::vector<std::pair<std::int64_t, std::size_t>> writes;  // position, count
    AudioWriteFn fn() {
        return [this](const std::int16_t* s, std::size_t count, std::int64_t position) -> Status {
            writes.emplace_back(position, count);
            samples.insert(samples.end(), s, s + count);
            return {};
        };
    }
};

TEST(AudioPosition, FramesOfTicksTruncateTowardZeroWithoutOverflow) {
    struct Case {
        std::int64_t ticks;
        std::int64_t frames;
    };
    const Case cases[] = {
        {0, 0},
        {208, 0},                        // less than one frame
        {209, 1},                        // 209 × 48,000 / 10^7 = 1.0032
        {-300, -1},                      // −1.44 truncates toward zero
        {300LL * 333'333, 479'999},       // 300 frames at 30 fps: the video's end
        {10'000'000, 48'000},
        {-3'000'000, -14'400},            // the 0.3 s lag before the first window
        {864'000'000'000'000LL, 4'147'200'000'000LL},  // 1,000 days: the product needs 128 bits
    };
    for (const Case& c : cases) EXPECT_EQ(audio_frames_of_ticks(c.ticks), c.frames) << c.ticks;
}

TEST(AudioPosition, RemovesStartAndPausedTime) {
    RecordingClock clock;
    clock.start = 1'000'000;
    EXPECT_EQ(audio_position(clock, 1'000'000), 0);
    EXPECT_EQ(audio_position(clock, 11'000'000), 48'000);
    EXPECT_EQ(audio_position(clock, 0), -4'800);  // a packet captured before the start

    // Paused for 5 s after 1 s of recording: the first packet after the resume lands right after
    // the last one before the pause.
    clock.pause(11'000'000);
    clock.resume(61'000'000);
    EXPECT_EQ(audio_position(clock, 61'000'000), 48'000);
    EXPECT_EQ(audio_position(clock, 61'100'000), 48'480);
}

// A packet is placed by its own capture time, whenever it is read: the part before the start
// or inside a pause (ended or current) is cut, sample-exactly, and what follows a pause joins
// what came before it.
TEST(AudioTimeline, CutsThePartsBeforeTheStartAndInPausesExactly) {
    constexpr std::int64_t ms = 10'000;  // ticks
    RecordingClock clock;
    clock.start = 1'000 * ms;
    PauseHistory history;
    using Piece = std::tuple<std::int64_t, std::int64_t, std::int64_t>;  // first, frames, position
    auto place = [&](std::int64_t time, std::int64_t frames) {
        std::vector<Piece> out;
        for (const auto& p : place_on_timeline(clock, history, time, frames)) out.emplace_back(p.first, p.frames, p.position);
        return out;
    };
    // 20 ms from 10 ms before the start: the second half, at 0.
    EXPECT_EQ(place(990 * ms, 960), (std::vector<Piece>{{480, 480, 0}}));
    EXPECT_EQ(place(900 * ms, 480), std::vector<Piece>{});
    // Paused at 10 ms of recording: a packet from 5 ms to 15 ms, read afterwards, keeps 5 ms.
    clock.pause(clock.start + 10 * ms);
    history.observe(clock);
    EXPECT_EQ(place(clock.start + 5 * ms, 480), (std::vector<Piece>{{0, 240, 240}}));
    EXPECT_EQ(place(clock.start + 20 * ms, 480), std::vector<Piece>{});
    // Resumed after 5 s: sound from inside the pause, read late, is dropped; a packet across
    // the resume keeps its part after it, right behind what came before the pause.
    clock.resume(clock.start + 5'010 * ms);
    history.observe(clock);
    ASSERT_EQ(history.ended.size(), 1u);
    EXPECT_EQ(history.ended[0].begin, clock.start + 10 * ms);
    EXPECT_EQ(history.ended[0].end, clock.start + 5'010 * ms);
    EXPECT_EQ(place(clock.start + 9 * ms, 96), (std::vector<Piece>{{0, 48, 432}}));
    EXPECT_EQ(place(clock.start + 3'000 * ms, 480), std::vector<Piece>{});
    EXPECT_EQ(place(clock.start + 5'009 * ms, 96), (std::vector<Piece>{{48, 48, 480}}));
    EXPECT_EQ(place(clock.start + 5'020 * ms, 480), (std::vector<Piece>{{0, 480, 960}}));
    // A second look at the same clock adds no pause.
    history.observe(clock);
    EXPECT_EQ(history.ended.size(), 1u);
}

TEST(AudioRingPush, JoinsGapsAndDropsLatePackets) {
    // The first packet covers [0, 4,800), so the cursor is at 4,800 before each case.
    struct Case {
        const char* what;
        std::int64_t position;
        bool accepted;
        std::int64_t start;
    };
    const Case cases[] = {
        {"40 ms after joins without a gap", 4'800 + 1'920, true, 4'800},
        {"exactly 60 ms after joins", 4'800 + 2'880, true, 4'800},
        {"just over 60 ms after keeps its place", 4'800 + 2'881, true, 4'800 + 2'881},
        {"100 ms after leaves a gap", 4'800 + 4'800, true, 9'600},
        {"50 ms before moves to the cursor", 4'800 - 2'400, true, 4'800},
        {"exactly 60 ms before moves to the cursor", 4'800 - 2'880, true, 4'800},
        {"just over 60 ms before is dropped", 4'800 - 2'881, false, 0},
        {"100 ms before is dropped", 0, false, 0},
    };
    for (const Case& c : cases) {
        AudioRing ring;
        ASSERT_TRUE(ring_push(ring, 0, constant(4'800, 1, 1)));
        EXPECT_EQ(ring_push(ring, c.position, constant(480, 2, 2)), c.accepted) << c.what;
        if (c.accepted) {
            ASSERT_EQ(ring.chunks.size(), 2u) << c.what;
            EXPECT_EQ(ring.chunks.back().start, c.start) << c.what;
            EXPECT_EQ(ring.cursor, c.start + 480) << c.what;
        } else {
            EXPECT_EQ(ring.chunks.size(), 1u) << c.what;
            EXPECT_EQ(ring.cursor, 4'800) << c.what;
        }
    }
}

TEST(AudioRingPush, DropsWhatEndsBeforeTheRecordingStarts) {
    AudioRing ring;
    EXPECT_FALSE(ring_push(ring, -1'000, constant(480, 1, 1)));  // ends at −520
    EXPECT_TRUE(ring.chunks.empty());
    EXPECT_EQ(ring.cursor, 0);
    // One that straddles the start is moved onto the cursor (within 60 ms of it).
    EXPECT_TRUE(ring_push(ring, -100, constant(480, 1, 1)));
    EXPECT_EQ(ring.chunks.back().start, 0);
}

TEST(AudioMix, SumsSourcesAndClampsToSixteenBits) {
    struct Case {
        std::int16_t a, b;
        std::int16_t mixed;
    };
    const Case cases[] = {
        {30'000, 10'000, 32'767}, {-30'000, -10'000, -32'768}, {32'767, 32'767, 32'767},
        {-32'768, -32'768, -32'768}, {1'000, -250, 750}, {20'000, -20'000, 0},
    };
    for (const Case& c : cases) {
        auto sys = std::make_shared<AudioRing>();
        auto mic = std::make_shared<AudioRing>();
        ring_push(*sys, 0, constant(10, c.a, c.b));
        ring_push(*mic, 0, constant(10, c.b, c.a));
        Collected out;
        std::int64_t written = 0;
        ASSERT_TRUE(feed_audio({sys, mic}, out.fn(), 10, written));
        ASSERT_EQ(out.samples.size(), 20u);
        EXPECT_EQ(out.samples[0], c.mixed) << c.a << " + " << c.b;
        EXPECT_EQ(out.samples[1], c.mixed) << c.b << " + " << c.a;
    }
}

TEST(AudioMix, WritesWindowsOfAtMostHundredMillisecondsAndFreesMixedChunks) {
    auto ring = std::make_shared<AudioRing>();
    ring_push(*ring, 0, constant(6'000, 5, -5));
    ring_push(*ring, 6'000, constant(6'000, 7, -7));
    Collected out;
    std::int64_t written = 0;
    ASSERT_TRUE(feed_audio({ring}, out.fn(), 10'000, written));
    EXPECT_EQ(written, 10'000);
    const std::vector<std::pair<std::int64_t, std::size_t>> windows = {{0, 9'600}, {4'800, 9'600}, {9'600, 800}};
    EXPECT_EQ(out.writes, windows);
    EXPECT_EQ(out.samples[2 * 5'999], 5);
    EXPECT_EQ(out.samples[2 * 6'000], 7);
    EXPECT_EQ(out.samples[2 * 6'000 + 1], -7);
    // The first chunk ended inside the mixed span and is gone; the second one is still needed.
    ASSERT_EQ(ring->chunks.size(), 1u);
    EXPECT_EQ(ring->chunks.front().start, 6'000);
    EXPECT_EQ(ring->cursor, 12'000);

    // A target not past the written position writes nothing.
    ASSERT_TRUE(feed_audio({ring}, out.fn(), 9'000, written));
    EXPECT_EQ(out.writes.size(), 3u);
    EXPECT_EQ(written, 10'000);
}

TEST(AudioMix, GapsAndMissingSourcesBecomeSilence) {
    auto sys = std::make_shared<AudioRing>();
    auto mic = std::make_shared<AudioRing>();  // a source that never delivered
    ring_push(*sys, 0, constant(480, 100, 100));
    ring_push(*sys, 480 + 4'800, constant(480, 200, 200));  // 100 ms after: the gap stays
    Collected out;
    std::int64_t written = 0;
    ASSERT_TRUE(feed_audio({sys, mic}, out.fn(), 6'000, written));
    ASSERT_EQ(out.samples.size(), 12'000u);
    EXPECT_EQ(out.samples[2 * 479], 100);
    for (std::int64_t i = 480; i < 5'280; ++i) ASSERT_EQ(out.samples[2 * i], 0) << i;
    EXPECT_EQ(out.samples[2 * 5'280], 200);
    EXPECT_EQ(out.samples[2 * 5'999 + 1], 0);
    // The mixer raised the idle ring's cursor, so a late packet there is judged against it.
    EXPECT_EQ(mic->cursor, 6'000);
    EXPECT_TRUE(sys->chunks.empty());
}

TEST(AudioMix, WriteErrorStopsAtTheFailingWindow) {
    auto ring = std::make_shared<AudioRing>();
    ring_push(*ring, 0, constant(9'600, 1, 1));
    int calls = 0;
    const AudioWriteFn failing_second = [&calls](const std::int16_t*, std::size_t, std::int64_t) -> Status {
        return ++calls == 2 ? Status(fail("Broken pipe (0x00000020)")) : Status();
    };
    std::int64_t written = 0;
    const Status st = feed_audio({ring}, failing_second, 9'600, written);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Broken pipe (0x00000020)");
    EXPECT_EQ(written, 4'800);
}

TEST(AudioTone, FollowsTheSineFormulaInBothChannels) {
    const std::vector<std::int16_t> mic = make_test_tone(1'000.0, 0, 48);
    ASSERT_EQ(mic.size(), 96u);
    EXPECT_EQ(mic[0], 0);
    EXPECT_EQ(mic[2 * 12], 8'000);   // a quarter period at 1 kHz
    EXPECT_EQ(mic[2 * 24], 0);       // sin(π) is a hair above 0 and truncates to 0
    EXPECT_EQ(mic[2 * 36], -8'000);
    for (std::size_t f = 0; f < 48; ++f) EXPECT_EQ(mic[2 * f], mic[2 * f + 1]);

    const std::vector<std::int16_t> sys = make_test_tone(440.0, 0, 48'000);
    std::int16_t peak = 0;
    for (std::size_t f = 0; f < 48'000; ++f) {
        const double exact = std::sin(static_cast<double>(f) * 440.0 * 2.0 * std::numbers::pi / 48'000.0) * 8'000.0;
        ASSERT_EQ(sys[2 * f], static_cast<std::int16_t>(exact)) << f;
        peak = std::max(peak, sys[2 * f]);
    }
    EXPECT_GE(peak, 7'999);
    EXPECT_LE(peak, 8'000);
}

TEST(AudioTone, IsContinuousAcrossPieces) {
    const std::vector<std::int16_t> whole = make_test_tone(440.0, 0, 1'500);
    const std::vector<std::int16_t> tail = make_test_tone(440.0, 1'000, 500);
    EXPECT_EQ(tail, std::vector<std::int16_t>(whole.begin() + 2'000, whole.end()));
    EXPECT_TRUE(make_test_tone(440.0, 0, 0).empty());
}

TEST(AudioSourceNames, LogNamesWarningCodesAndTones) {
    EXPECT_EQ(audio_log_name(AudioSourceKind::System), "System");
    EXPECT_EQ(audio_log_name(AudioSourceKind::Mic), "Mic");
    EXPECT_EQ(audio_warning_code(AudioSourceKind::System), "sys");
    EXPECT_EQ(audio_warning_code(AudioSourceKind::Mic), "mic");
    EXPECT_EQ(audio_test_tone_hz(AudioSourceKind::System), 440.0);
    EXPECT_EQ(audio_test_tone_hz(AudioSourceKind::Mic), 1'000.0);
}

}  // namespace
}  // namespace zav
