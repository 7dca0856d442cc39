// Positions, the per-source queues, the test tone and the mixer of a recording's sound.
#include "record/audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "record/mp4_writer.h"

namespace zav {

std::string_view audio_log_name(AudioSourceKind source) { return source == AudioSourceKind::System ? "System" : "Mic"; }

std::string_view audio_warning_code(AudioSourceKind source) { return source == AudioSourceKind::System ? "sys" : "mic"; }

double audio_test_tone_hz(AudioSourceKind source) { return source == AudioSourceKind::System ? 440.0 : 1000.0; }

std::int64_t audio_frames_of_ticks(std::int64_t ticks) {
    // The product overflows 64 bits after about two days of ticks; 128 bits never does here.
    const __int128 product = static_cast<__int128>(ticks) * kAudioRate;
    return static_cast<std::int64_t>(product / kTicksPerSecond);
}

std::int64_t audio_position(const RecordingClock& clock, std::int64_t t) {
    return audio_frames_of_ticks(t - clock.start - clock.paused_total);
}

void PauseHistory::observe(const RecordingClock& clock) {
    const std::int64_t grown = clock.paused_total - seen_total;
    if (grown <= 0) return;
    seen_total = clock.paused_total;
    // After a resume paused_at still holds the ended pause's beginning; when a new pause has
    // begun since (two changes within one poll), the ended one lay just before it.
    const std::int64_t begin = clock.paused ? clock.paused_at - grown : clock.paused_at;
    ended.push_back({begin, begin + grown});
}

namespace {

// The index of the first of the frames captured from time on whose capture time is at or after t.
std::int64_t first_frame_at(std::int64_t time, std::int64_t t) {
    if (t <= time) return 0;
    const __int128 scaled = static_cast<__int128>(t - time) * kAudioRate;
    return static_cast<std::int64_t>((scaled + kTicksPerSecond - 1) / kTicksPerSecond);
}

}  // namespace

std::vector<TimelinePiece> place_on_timeline(const RecordingClock& clock, const PauseHistory& history,
                                             std::int64_t time, std::int64_t frames) {
    std::vector<TimelinePiece> pieces;
    // The spans the timeline ran, each with the paused time before it.
    std::int64_t from = clock.start;
    std::int64_t paused_before = 0;
    auto add_span = [&](std::int64_t to, bool open) {
        const std::int64_t lo = std::min(first_frame_at(time, from), frames);
        const std::int64_t hi = open ? frames : std::min(first_frame_at(time, to), frames);
        if (hi > lo) {
            const std::int64_t t_lo = time + static_cast<std::int64_t>(static_cast<__int128>(lo) * kTicksPerSecond / kAudioRate);
            pieces.push_back({lo, hi - lo, audio_frames_of_ticks(t_lo - clock.start - paused_before)});
        }
    };
    for (const PauseHistory::Pause& p : history.ended) {
        if (p.end <= clock.start) continue;
        add_span(p.begin, false);
        from = p.end;
        paused_before += p.end - p.begin;
    }
    if (clock.paused) add_span(clock.paused_at, false);
    else add_span(0, true);
    return pieces;
}

bool ring_push(AudioRing& ring, std::int64_t position, std::vector<std::int16_t> samples) {
    const auto frames = static_cast<std::int64_t>(samples.size() / 2);
    const std::int64_t cursor = ring.cursor;
    if (position + frames < 0) return false;              // ends before the recording starts
    if (position < cursor - kAudioJoinFrames) return false;  // too late: its time is accounted for
    // Consecutive packets carry stamps with some jitter; closing small gaps and overlaps keeps
    // the track free of clicks and doubled sound.
    if (position >= cursor - kAudioJoinFrames && position <= cursor + kAudioJoinFrames) position = cursor;
    samples.resize(static_cast<std::size_t>(frames) * 2);
    ring.cursor = position + frames;
    ring.chunks.push_back(AudioChunk{position, std::move(samples)});
    return true;
}

std::vector<std::int16_t> make_test_tone(double hz, std::int64_t first, std::int64_t count) {
    std::vector<std::int16_t> out;
    if (count <= 0) return out;
    out.reserve(static_cast<std::size_t>(count) * 2);
    for (std::int64_t k = 0; k < count; ++k) {
        const double i = static_cast<double>(first + k);
        const double v = std::clamp(std::sin(i * hz * 2.0 * std::numbers::pi / 48'000.0) * 8'000.0, -32'768.0, 32'767.0);
        const auto s = static_cast<std::int16_t>(v);  // truncation toward zero
        out.push_back(s);
        out.push_back(s);
    }
    return out;
}

namespace {

// Adds the ring's frames that fall in [pos, pos + n) to mix, then drops every chunk that ends
// inside the window and raises the cursor past it.
void mix_ring(AudioRing& ring, std::int64_t pos, std::int64_t n, std::vector<std::int32_t>& mix) {
    const std::int64_t m = pos + n;
    std::lock_guard lock(ring.lock);
    for (const AudioChunk& chunk : ring.chunks) {
        const auto frames = static_cast<std::int64_t>(chunk.samples.size() / 2);
        const std::int64_t lo = std::max(chunk.start, pos);
        const std::int64_t hi = std::min(chunk.start + frames, m);
        for (std::int64_t i = lo; i < hi; ++i) {
            const auto src = static_cast<std::size_t>(2 * (i - chunk.start));
            const auto dst = static_cast<std::size_t>(2 * (i - pos));
            mix[dst] += chunk.samples[src];
            mix[dst + 1] += chunk.samples[src + 1];
        }
    }
    while (!ring.chunks.empty()) {
        const AudioChunk& front = ring.chunks.front();
        if (front.start + static_cast<std::int64_t>(front.samples.size() / 2) > m) break;
        ring.chunks.pop_front();
    }
    ring.cursor = std::max(ring.cursor, m);
}

}  // namespace

Status feed_audio(const std::vector<AudioRingPtr>& rings, const AudioWriteFn& write, std::int64_t target,
                  std::int64_t& written) {
    std::vector<std::int32_t> mix;
    std::vector<std::int16_t> out;
    std::int64_t pos = written;
    while (pos < target) {
        const std::int64_t n = std::min(target - pos, kAudioWindowFrames);
        mix.assign(static_cast<std::size_t>(n) * 2, 0);
        for (const AudioRingPtr& ring : rings) {
            if (ring) mix_ring(*ring, pos, n, mix);
        }
        out.resize(mix.size());
        std::transform(mix.begin(), mix.end(), out.begin(),
                       [](std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32'768, 32'767)); });
        if (auto st = write(out.data(), out.size(), pos); !st) return st;
        pos += n;
        written = pos;
    }
    return {};
}

Status feed_audio(const std::vector<AudioRingPtr>& rings, Mp4Writer& writer, std::int64_t target,
                  std::int64_t& written) {
    return feed_audio(
        rings,
        [&writer](const std::int16_t* samples, std::size_t count, std::int64_t position) {
            return write_audio_samples(writer, samples, count, position);
        },
        target, written);
}

}  // namespace zav
