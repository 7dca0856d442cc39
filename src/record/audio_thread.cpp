// The source threads of a recording's sound and the set of them that one recording drives.
#include "record/audio_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "base/clock.h"
#include "base/log.h"

namespace zav {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
// A flush is one read pass; a thread that does not answer within this (a stalled server) is
// left behind rather than holding up the end of the recording.
constexpr auto kFlushWait = std::chrono::milliseconds(100);

}  // namespace

void report_audio_failure(SharedWarnings& warnings, AudioSourceKind source, std::string_view error) {
    std::string line = "thu tieng ";
    line += audio_log_name(source);
    line += " loi: ";
    line += error;
    log_error(line);
    std::lock_guard lock(warnings.lock);
    warnings.list.emplace_back(audio_warning_code(source));
}

namespace {

// Marks the thread's end for whoever waits on the gate.
struct EndMark {
    AudioGate* gate;
    AudioSourceState* state;
    ~EndMark() {
        if (!state) return;
        state->ended.store(true);
        if (gate) {
            std::lock_guard lock(gate->lock);
            gate->changed.notify_all();
        }
    }
};

// The poll's sleep: 10 ms, cut short by a flush or the stop. Answers the flush being served.
std::uint64_t wait_poll(AudioGate* gate, AudioSourceState* state, const std::atomic<bool>& stop) {
    if (!gate || !state) {
        std::this_thread::sleep_for(kPollInterval);
        return 0;
    }
    std::unique_lock lock(gate->lock);
    gate->changed.wait_for(lock, kPollInterval, [&] { return gate->asked > state->served || stop.load(); });
    return gate->asked;
}

void mark_served(AudioGate* gate, AudioSourceState* state, std::uint64_t asked) {
    if (!gate || !state) return;
    std::lock_guard lock(gate->lock);
    state->served = asked;
    gate->changed.notify_all();
}

}  // namespace

void run_stream_capture(Result<std::unique_ptr<platform::AudioStream>> opened, SharedClock& clock,
                        const std::atomic<bool>& stop, AudioRing& ring, SharedWarnings& warnings,
                        AudioSourceKind source, AudioGate* gate, AudioSourceState* state) {
    EndMark end_mark{gate, state};
    if (!opened || !*opened) {
        report_audio_failure(warnings, source, opened ? std::string_view("no stream") : std::string_view(opened.error()));
        return;
    }
    platform::AudioStream& stream = **opened;
    PauseHistory pauses;
    const auto file_packet = [&](const platform::AudioPacket& packet) {
        if (state) state->heard.store(true);
        if (gate && !gate->live.load()) return;  // before the start: it only settled the anchor
        std::lock_guard clock_lock(clock.lock);
        pauses.observe(clock.clock);
        // Placed by its own capture time: a packet read after a pause began may still hold
        // sound from before it, and one read after the resume sound from within it.
        for (const TimelinePiece& piece :
             place_on_timeline(clock.clock, pauses, packet.time, static_cast<std::int64_t>(packet.frames))) {
            std::vector<std::int16_t> samples;
            if (packet.silent || packet.samples == nullptr) {
                samples.assign(static_cast<std::size_t>(piece.frames) * 2, 0);
            } else {
                const std::int16_t* from = packet.samples + piece.first * 2;
                samples.assign(from, from + piece.frames * 2);
            }
            std::lock_guard ring_lock(ring.lock);
            ring_push(ring, piece.position, std::move(samples));
        }
    };
    while (true) {
        if (stop.load()) {
            if (auto st = stream.stop(); !st) report_audio_failure(warnings, source, st.error());
            return;
        }
        const std::uint64_t asked = wait_poll(gate, state, stop);
        if (auto st = stream.read_packets(file_packet); !st) {
            report_audio_failure(warnings, source, st.error());
            return;
        }
        mark_served(gate, state, asked);
    }
}

void run_tone_capture(SharedClock& clock, const std::atomic<bool>& stop, AudioRing& ring, AudioSourceKind source,
                      AudioGate* gate, AudioSourceState* state) {
    EndMark end_mark{gate, state};
    if (state) state->heard.store(true);
    const double hz = audio_test_tone_hz(source);
    std::int64_t generated = 0;
    while (!stop.load()) {
        const std::uint64_t asked = wait_poll(gate, state, stop);
        const bool live = !gate || gate->live.load();
        bool paused = false;
        std::int64_t end = 0;
        if (live) {
            std::lock_guard lock(clock.lock);
            paused = clock.clock.paused;
            if (!paused) end = audio_position(clock.clock, now_ticks());
        }
        if (live && !paused && end > generated) {
            std::vector<std::int16_t> tone = make_test_tone(hz, generated, end - generated);
            {
                std::lock_guard lock(ring.lock);
                ring_push(ring, generated, std::move(tone));
            }
            generated = end;
        }
        mark_served(gate, state, asked);
    }
}

void run_audio_capture(std::shared_ptr<SharedClock> clock, std::shared_ptr<std::atomic<bool>> stop, AudioRingPtr ring,
                       std::shared_ptr<SharedWarnings> warnings, bool test, AudioSourceKind source,
                       std::shared_ptr<AudioGate> gate, std::shared_ptr<AudioSourceState> state) {
    if (!clock || !stop || !ring || !warnings) return;
    try {
        if (test) {
            run_tone_capture(*clock, *stop, *ring, source, gate.get(), state.get());
        } else {
            const auto device =
                source == AudioSourceKind::System ? platform::AudioDevice::Loopback : platform::AudioDevice::Microphone;
            run_stream_capture(platform::open_audio_stream(device), *clock, *stop, *ring, *warnings, source, gate.get(),
                               state.get());
        }
    } catch (const std::exception& e) {
        // Running out of memory for a packet ends this source only; the recording goes on.
        report_audio_failure(*warnings, source, e.what());
    } catch (...) {
        report_audio_failure(*warnings, source, "unknown error");
    }
}

AudioCapture::AudioCapture() : m_gate(std::make_shared<AudioGate>()) {}

AudioCapture::~AudioCapture() { stop(); }

void AudioCapture::start(const RecordingControl& recording, bool test, bool sys_audio, bool mic) {
    open(recording, test, sys_audio, mic);
    go_live();
}

void AudioCapture::open(const RecordingControl& recording, bool test, bool sys_audio, bool mic) {
    if (!m_rings.empty()) return;
    m_opened = now_ticks();
    for (const AudioSourceKind source : {AudioSourceKind::System, AudioSourceKind::Mic}) {
        if (!(source == AudioSourceKind::System ? sys_audio : mic)) continue;
        auto ring = std::make_shared<AudioRing>();
        // The ring stays in the mix even when its thread cannot start, so the track keeps its
        // length and the other source its sound.
        m_rings.push_back(ring);
        auto state = std::make_shared<AudioSourceState>();
        try {
            m_threads.emplace_back(run_audio_capture, recording.clock, m_stop, ring, recording.warnings, test, source,
                                   m_gate, state);
            m_states.push_back(std::move(state));
        } catch (const std::exception& e) {
            report_audio_failure(*recording.warnings, source, e.what());
        }
    }
}

void AudioCapture::wait_heard(std::int64_t most_ticks, const std::atomic<bool>& cancel) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(std::max<std::int64_t>(0, m_opened + most_ticks - now_ticks()) * 100);
    const auto all_heard = [&] {
        return std::all_of(m_states.begin(), m_states.end(), [](const auto& s) { return s->heard.load() || s->ended.load(); });
    };
    std::unique_lock lock(m_gate->lock);
    // Every read pass notifies; the slices let a stop request end the wait as well.
    while (!all_heard() && !cancel.load() && std::chrono::steady_clock::now() < deadline)
        m_gate->changed.wait_for(lock, kPollInterval);
}

void AudioCapture::go_live() { m_gate->live.store(true); }

void AudioCapture::flush() {
    std::unique_lock lock(m_gate->lock);
    const std::uint64_t asked = ++m_gate->asked;
    m_gate->changed.notify_all();
    m_gate->changed.wait_for(lock, kFlushWait, [&] {
        return std::all_of(m_states.begin(), m_states.end(),
                           [asked](const auto& s) { return s->served >= asked || s->ended.load(); });
    });
}

Status AudioCapture::feed(Mp4Writer& writer, std::int64_t target) {
    if (m_rings.empty()) return {};
    return feed_audio(m_rings, writer, target, m_written);
}

Status AudioCapture::feed(const AudioWriteFn& write, std::int64_t target) {
    if (m_rings.empty()) return {};
    return feed_audio(m_rings, write, target, m_written);
}

void AudioCapture::stop() {
    m_stop->store(true);
    for (std::thread& t : m_threads) {
        if (t.joinable()) t.join();
    }
    m_threads.clear();
    m_rings.clear();
    m_states.clear();
}

}  // namespace zav
