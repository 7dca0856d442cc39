// The source threads of a recording's sound and the set of them that one recording drives.
#include "record/audio_thread.h"

#include <chrono>
#include <exception>
#include <string>

#include "base/log.h"

namespace zav {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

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

void run_stream_capture(Result<std::unique_ptr<platform::AudioStream>> opened, SharedClock& clock,
                        const std::atomic<bool>& stop, AudioRing& ring, SharedWarnings& warnings,
                        AudioSourceKind source) {
    if (!opened || !*opened) {
        report_audio_failure(warnings, source, opened ? std::string_view("no stream") : std::string_view(opened.error()));
        return;
    }
    platform::AudioStream& stream = **opened;
    const auto file_packet = [&](const platform::AudioPacket& packet) {
        std::lock_guard clock_lock(clock.lock);
        if (clock.clock.paused) return;  // the timeline stands still, so does its sound
        const std::int64_t position = audio_position(clock.clock, packet.time);
        std::vector<std::int16_t> samples;
        if (packet.silent || packet.samples == nullptr) {
            samples.assign(packet.frames * 2, 0);
        } else {
            samples.assign(packet.samples, packet.samples + packet.frames * 2);
        }
        std::lock_guard ring_lock(ring.lock);
        ring_push(ring, position, std::move(samples));
    };
    while (true) {
        if (stop.load()) {
            if (auto st = stream.stop(); !st) report_audio_failure(warnings, source, st.error());
            return;
        }
        std::this_thread::sleep_for(kPollInterval);
        if (auto st = stream.read_packets(file_packet); !st) {
            report_audio_failure(warnings, source, st.error());
            return;
        }
    }
}

void run_tone_capture(SharedClock& clock, const std::atomic<bool>& stop, AudioRing& ring, AudioSourceKind source) {
    const double hz = audio_test_tone_hz(source);
    std::int64_t generated = 0;
    while (!stop.load()) {
        std::this_thread::sleep_for(kPollInterval);
        bool paused = false;
        std::int64_t end = 0;
        {
            std::lock_guard lock(clock.lock);
            paused = clock.clock.paused;
            if (!paused) end = audio_position(clock.clock, now_ticks());
        }
        if (!paused && end > generated) {
            std::vector<std::int16_t> tone = make_test_tone(hz, generated, end - generated);
            {
                std::lock_guard lock(ring.lock);
                ring_push(ring, generated, std::move(tone));
            }
            generated = end;
        }
    }
}

void run_audio_capture(std::shared_ptr<SharedClock> clock, std::shared_ptr<std::atomic<bool>> stop, AudioRingPtr ring,
                       std::shared_ptr<SharedWarnings> warnings, bool test, AudioSourceKind source) {
    if (!clock || !stop || !ring || !warnings) return;
    try {
        if (test) {
            run_tone_capture(*clock, *stop, *ring, source);
        } else {
            const auto device =
                source == AudioSourceKind::System ? platform::AudioDevice::Loopback : platform::AudioDevice::Microphone;
            run_stream_capture(platform::open_audio_stream(device), *clock, *stop, *ring, *warnings, source);
        }
    } catch (const std::exception& e) {
        // Running out of memory for a packet ends this source only; the recording goes on.
        report_audio_failure(*warnings, source, e.what());
    } catch (...) {
        report_audio_failure(*warnings, source, "unknown error");
    }
}

AudioCapture::~AudioCapture() { stop(); }

void AudioCapture::start(const RecordingControl& recording, bool test, bool sys_audio, bool mic) {
    if (!m_rings.empty()) return;
    for (const AudioSourceKind source : {AudioSourceKind::System, AudioSourceKind::Mic}) {
        if (!(source == AudioSourceKind::System ? sys_audio : mic)) continue;
        auto ring = std::make_shared<AudioRing>();
        // The ring stays in the mix even when its thread cannot start, so the track keeps its
        // length and the other source its sound.
        m_rings.push_back(ring);
        try {
            m_threads.emplace_back(run_audio_capture, recording.clock, m_stop, ring, recording.warnings, test, source);
        } catch (const std::exception& e) {
            report_audio_failure(*recording.warnings, source, e.what());
        }
    }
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
}

}  // namespace zav
