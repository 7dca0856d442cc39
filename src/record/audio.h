#pragma once
// Sound of a recording: the system's own output (a loopback of the default playback device) and
// the default microphone, each read by its own thread into its own queue (`AudioRing`), mixed by
// the recording thread into one stereo track and handed to the MP4 writer in windows of at most
// 100 ms. In test mode the threads generate sine tones instead of opening devices.
//
// Format everywhere: 48,000 frames per second, 2 channels, signed 16-bit interleaved samples.
// Positions and lengths count frames on the recording timeline (paused time removed).
//
// Threads: each source thread runs run_audio_capture; the recording thread runs feed_audio (or
// AudioCapture::feed). Lock order: a source thread with a real device takes the clock's lock and,
// inside it, its ring's lock; feed_audio takes one ring lock at a time and never the clock's; the
// warnings lock is taken alone.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "record/encoding_params.h"
#include "record/recording_control.h"

namespace zav {

class Mp4Writer;
struct AudioGate;
struct AudioSourceState;

inline constexpr std::int64_t kAudioJoinFrames = 2'880;    // 60 ms: gaps and overlaps closed
inline constexpr std::int64_t kAudioWindowFrames = 4'800;  // 100 ms: the largest mixed window
inline constexpr std::int64_t kAudioDelayTicks = 3'000'000;  // the mix runs 0.3 s behind video
// The longest wait for the sources' first data before the clock starts, counted from their
// open: a playback device hands its monitor nothing new until it has played out what it had
// mixed before the stream came (up to 2 s on a null sink).
inline constexpr std::int64_t kAudioFirstDataTicks = 25'000'000;

enum class AudioSourceKind { System = 0, Mic = 1 };

// "System" / "Mic" for the log; "sys" / "mic" for the warnings; 440 / 1000 Hz for the test tone.
std::string_view audio_log_name(AudioSourceKind source);
std::string_view audio_warning_code(AudioSourceKind source);
double audio_test_tone_hz(AudioSourceKind source);

struct AudioChunk {
    std::int64_t start = 0;             // position of the first frame
    std::vector<std::int16_t> samples;  // two per frame
};

struct AudioRing {
    std::mutex lock;
    std::deque<AudioChunk> chunks;  // oldest first
    std::int64_t cursor = 0;        // end of the last accepted chunk, raised by the mixer
};
using AudioRingPtr = std::shared_ptr<AudioRing>;

// Frames of a tick count: ticks × 48,000 / 10,000,000 in 128-bit arithmetic, truncated toward
// zero. Used for the mix target ((now − base) − 0.3 s) and for the video's end. Pure.
std::int64_t audio_frames_of_ticks(std::int64_t ticks);

// Position of tick t on the clock's timeline: (t − start − paused_total) as frames. Pure; the
// caller holds the clock's lock.
std::int64_t audio_position(const RecordingClock& clock, std::int64_t t);

// The pauses a source thread has seen ended, so that a packet read after a pause began (or
// after it ended) is still placed by its own capture time. The caller holds the clock's lock.
struct PauseHistory {
    struct Pause {
        std::int64_t begin = 0;  // ticks
        std::int64_t end = 0;
    };
    std::vector<Pause> ended;
    std::int64_t seen_total = 0;  // the clock's paused_total when last observed
    // Records the pause that ended since the last look at the clock.
    void observe(const RecordingClock& clock);
};

// A run of a packet's frames that lies on the timeline: frames [first, first + frames) of the
// packet, the first of them at position.
struct TimelinePiece {
    std::int64_t first = 0;
    std::int64_t frames = 0;
    std::int64_t position = 0;
};

// Places frames captured from tick time on (one frame every 1/48,000 s) on the timeline: frames
// before the start, in an ended pause of history or in the current pause are left out; each
// run between them is positioned by the time of its first frame with the pauses before it
// removed. Pure; the caller holds the clock's lock.
std::vector<TimelinePiece> place_on_timeline(const RecordingClock& clock, const PauseHistory& history,
                                             std::int64_t time, std::int64_t frames);

// Files samples (two per frame) as a chunk at position: dropped when it ends before 0 or starts
// more than 60 ms before the cursor; moved onto the cursor when within 60 ms of it; otherwise
// kept where it is (the gap becomes silence). Returns true when the chunk was accepted. The
// caller holds ring.lock.
bool ring_push(AudioRing& ring, std::int64_t position, std::vector<std::int16_t> samples);

// Frames [first, first + count) of the test tone: sin(i × hz × 2π / 48,000) × 8,000 for the
// absolute frame index i, in both channels. Pure.
std::vector<std::int16_t> make_test_tone(double hz, std::int64_t first, std::int64_t count);

// Where feed_audio sends each mixed window: count samples (two per frame) at a position.
using AudioWriteFn = std::function<Status(const std::int16_t* samples, std::size_t count, std::int64_t position)>;

// Mixes the rings (in start order) from written up to target in windows of at most 4,800 frames:
// the plain sum of the sources clamped to 16 bits, silence where none has data. Mixed chunks are
// dropped and each ring's cursor raised to the window's end. written advances window by window;
// the first write error is returned at once, written then staying at that window's start.
// The recording thread only.
Status feed_audio(const std::vector<AudioRingPtr>& rings, const AudioWriteFn& write, std::int64_t target,
                  std::int64_t& written);
Status feed_audio(const std::vector<AudioRingPtr>& rings, Mp4Writer& writer, std::int64_t target,
                  std::int64_t& written);

// The source thread's body: reads the device (or, with test set, generates the source's tone)
// every 10 ms and files what it got into ring, stamped with its position on the clock's timeline;
// packets captured while paused are dropped. Runs until stop is set or the device fails; a
// failure logs "thu tieng <System|Mic> loi: <error text>" at "LOI" and appends the source's
// warning code to warnings. Never throws.
void run_audio_capture(std::shared_ptr<SharedClock> clock, std::shared_ptr<std::atomic<bool>> stop, AudioRingPtr ring,
                       std::shared_ptr<SharedWarnings> warnings, bool test, AudioSourceKind source,
                       std::shared_ptr<AudioGate> gate = nullptr, std::shared_ptr<AudioSourceState> state = nullptr);

// The audio of one recording as the recording thread drives it: start once the clock has
// started, feed after each pass of the frame loop and once more up to the video's end, then
// stop. Made, used and destroyed on the recording thread; destruction stops and joins.
class AudioCapture {
public:
    AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;
    ~AudioCapture();

    // Starts one thread per enabled source, system before microphone, each with an empty ring.
    // Does nothing when neither is on or when already started. The streams open and run at
    // once, but file nothing until go_live, so that they are flowing when the clock starts.
    void open(const RecordingControl& recording, bool test, bool sys_audio, bool mic);
    // Waits until every source has had its first packet or has ended, at most most_ticks after
    // open, or until cancel is set. A monitor stream may take up to two seconds to get its
    // first data.
    void wait_heard(std::int64_t most_ticks, const std::atomic<bool>& cancel);
    // The clock has started: from now on packets are filed.
    void go_live();
    // open, then go_live.
    void start(const RecordingControl& recording, bool test, bool sys_audio, bool mic);
    // Makes every source read what the server holds now and waits (briefly) until each has,
    // so that the last feed has the sound up to the pause.
    void flush();
    bool has_audio() const { return !m_rings.empty(); }

    // Mixes and writes up to target (a position in frames; a target not past the written position
    // does nothing). Returns the writer's error.
    Status feed(Mp4Writer& writer, std::int64_t target);
    Status feed(const AudioWriteFn& write, std::int64_t target);
    std::int64_t written() const { return m_written; }

    // Sets the stop flag, joins every thread in start order and drops the rings. Idempotent.
    void stop();

private:
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<AudioRingPtr> m_rings;
    std::vector<std::thread> m_threads;
    std::shared_ptr<AudioGate> m_gate;
    std::vector<std::shared_ptr<AudioSourceState>> m_states;
    std::int64_t m_opened = 0;
    std::int64_t m_written = 0;
};

}  // namespace zav
