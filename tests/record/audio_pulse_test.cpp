// The PulseAudio back end against a real sound server (a daemon with a null sink). Skipped when
// no server answers, e.g. on a machine without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/audio_source.h"
#include "record/audio_thread.h"
#include "record/record_env.h"

namespace zav {
namespace {

using namespace std::chrono_literals;

// Asks with autospawn off, so that a machine without a server does not get one started.
bool sound_server_running() {
    static const bool running = [] {
        const auto dir = test::fresh_dir("audio-pa");
        test::write_file(dir / "client.conf", "autospawn = no\n");
        const std::string cmd = "PULSE_CLIENTCONFIG='" + (dir / "client.conf").string() + "' pactl info >/dev/null 2>&1";
        const bool answered = std::system(cmd.c_str()) == 0;
        std::filesystem::remove_all(dir);
        return answered;
    }();
    return running;
}

bool default_source_is_monitor() {
    return std::system("pactl get-default-source 2>/dev/null | grep -q '\\.monitor$'") == 0;
}

// Plays one second of a 1 kHz tone of amplitude 8,000 on the default sink, with a short
// buffer so that the null sink hands it to its monitor at once.
void play_tone() {
    const auto dir = test::fresh_dir("audio-tone");
    const auto raw = dir / "tone.raw";
    {
        const std::vector<std::int16_t> tone = make_test_tone(1'000.0, 0, 48'000);
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
    }
    const std::string cmd = "pacat --latency-msec=20 --raw --rate=48000 --channels=2 --format=s16le '" + raw.string() +
                            "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::remove_all(dir);
}

TEST(AudioPulseTest, LoopbackHearsWhatThePlaybackDevicePlays) {
    if (!sound_server_running()) GTEST_SKIP() << "no PulseAudio server";
    auto stream = platform::open_audio_stream(platform::AudioDevice::Loopback);
    ASSERT_TRUE(stream) << stream.error();
    std::thread player(play_tone);
    std::int64_t frames = 0;
    std::int64_t last_end = 0;
    int peak = 0;
    bool ordered = true;
    Status read;
    // A null sink may take a second or two to lower its latency for a new monitor stream.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (read && peak < 7'000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        const auto now = now_ticks();
        read = (*stream)->read_packets([&](const platform::AudioPacket& p) {
            // Stamps lie in the past (give or take the server's timing estimate) and follow
            // each other closely enough for the mixer to join them (60 ms).
            if (p.time > now + 500'000 || (last_end != 0 && std::abs(p.time - last_end) > 600'000)) ordered = false;
            last_end = p.time + static_cast<std::int64_t>(p.frames) * 10'000'000 / 48'000;
            frames += static_cast<std::int64_t>(p.frames);
            for (std::size_t k = 0; p.samples && k < p.frames * 2; ++k) peak = std::max(peak, std::abs(int{p.samples[k]}));
        });
    }
    player.join();
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE((*stream)->stop());
    EXPECT_GT(frames, 0);
    EXPECT_GE(peak, 7'000);
    EXPECT_LE(peak, 8'000);
    EXPECT_TRUE(ordered);
    EXPECT_FALSE((*stream)->read_packets([](const platform::AudioPacket&) {}));
}

TEST(AudioPulseTest, MicrophoneIsRefusedWhenTheDefaultSourceIsOnlyAMonitor) {
    if (!sound_server_running()) GTEST_SKIP() << "no PulseAudio server";
    auto stream = platform::open_audio_stream(platform::AudioDevice::Microphone);
    if (default_source_is_monitor()) {
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), "No such entity (0x00000005)");
    } else {
        ASSERT_TRUE(stream) << stream.error();
        EXPECT_TRUE((*stream)->stop());
    }
}

// Both source threads on the real server. Without a real microphone (the default source only a
// monitor) the microphone thread warns "mic" and the system sound still arrives.
TEST(AudioPulseTest, SourceThreadsFillTheirRings) {
    if (!sound_server_running()) GTEST_SKIP() << "no PulseAudio server";
    test::record_data_dir();
    auto clock = std::make_shared<SharedClock>();
    clock->clock.start = now_ticks();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto warnings = std::make_shared<SharedWarnings>();
    auto sys = std::make_shared<AudioRing>();
    auto mic = std::make_shared<AudioRing>();
    std::thread sys_thread(run_audio_capture, clock, stop, sys, warnings, false, AudioSourceKind::System, nullptr, nullptr);
    std::thread mic_thread(run_audio_capture, clock, stop, mic, warnings, false, AudioSourceKind::Mic, nullptr, nullptr);
    std::int64_t sys_cursor = 0;
    for (int i = 0; i < 500 && sys_cursor <= 4'800; ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard lock(sys->lock);
        sys_cursor = sys->cursor;
    }
    stop->store(true);
    sys_thread.join();
    mic_thread.join();
    EXPECT_GT(sys_cursor, 4'800);  // the null sink's monitor plays silence in real time
    EXPECT_LT(sys_cursor, 4 * 48'000);
    const std::vector<std::string> expected =
        default_source_is_monitor() ? std::vector<std::string>{"mic"} : std::vector<std::string>{};
    EXPECT_EQ(warnings->list, expected);
}

std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Unplugging the microphone: its thread ends with the log line and "mic", and keeps what it got.
TEST(AudioPulseTest, MicrophoneThatGoesAwayEndsItsThreadWithAWarning) {
    if (!sound_server_running()) GTEST_SKIP() << "no PulseAudio server";
    test::record_data_dir();
    const std::string previous = command_output("pactl get-default-source");
    const std::string module = command_output("pactl load-module module-null-source source_name=zav_test_mic");
    ASSERT_FALSE(module.empty());
    if (std::system("pactl set-default-source zav_test_mic") != 0) {
        std::system(("pactl unload-module " + module).c_str());
        FAIL() << "cannot make the test microphone the default source";
    }

    auto clock = std::make_shared<SharedClock>();
    clock->clock.start = now_ticks();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto warnings = std::make_shared<SharedWarnings>();
    auto ring = std::make_shared<AudioRing>();
    std::thread mic(run_audio_capture, clock, stop, ring, warnings, false, AudioSourceKind::Mic, nullptr, nullptr);
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard lock(ring->lock);
        if (ring->cursor > 0) break;
    }
    EXPECT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
    if (!previous.empty()) std::system(("pactl set-default-source '" + previous + "' >/dev/null 2>&1").c_str());
    bool warned = false;
    for (int i = 0; i < 300 && !warned; ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard lock(warnings->lock);
        warned = !warnings->list.empty();
    }
    stop->store(true);
    mic.join();
    EXPECT_TRUE(warned);
    EXPECT_EQ(warnings->list, std::vector<std::string>{"mic"});
    EXPECT_GT(ring->cursor, 0);
    EXPECT_NE(test::read_file(test::record_data_dir() / "logs" / "app.log").find("[LOI] thu tieng Mic loi: "),
              std::string::npos);
}

}  // namespace
}  // namespace zav
