// PulseAudio record streams for a recording's sound. Each stream has its own context and a
// private (not threaded) main loop that the source thread turns without blocking on every read,
// so that the state changes of a failing device or server are seen at the next poll.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/error_text.h"
#include "platform/audio_source.h"

namespace zav::platform {
namespace {

constexpr std::uint32_t kRate = 48'000;
constexpr std::uint32_t kFrameBytes = 4;                            // two 16-bit channels
constexpr std::uint32_t kBufferBytes = kRate / 5 * kFrameBytes;     // 200 ms kept by the server
constexpr std::uint32_t kFragmentBytes = kRate / 100 * kFrameBytes;  // 10 ms per packet
constexpr auto kConnectTimeout = std::chrono::seconds(3);
// Frames missing for this long mean the server dropped data rather than a poll came late.
constexpr std::int64_t kResyncTicks = 1'000'000;  // 100 ms

std::int64_t ticks_of_frames(std::int64_t frames) { return frames * 10'000'000 / kRate; }

std::string pa_error_text(int err) {
    if (err <= 0) err = PA_ERR_UNKNOWN;
    return error_text(pa_strerror(err), static_cast<std::uint32_t>(err));
}

class PulseStream final : public AudioStream {
public:
    ~PulseStream() override { release(); }

    Status open(AudioDevice device) {
        m_loop = pa_mainloop_new();
        if (!m_loop) return fail(pa_error_text(PA_ERR_INTERNAL));
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "ZAV Duza");
        if (!m_context) return fail(pa_error_text(PA_ERR_INTERNAL));
        // Never start a sound server on the user's behalf: no server means no sound source.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail(context_error());
        if (auto st = wait_until([this] { return context_settled(); }); !st) return st;
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY) return fail(context_error());

        const char* name = "@DEFAULT_MONITOR@";
        if (device == AudioDevice::Microphone) {
            name = "@DEFAULT_SOURCE@";
            if (auto st = check_real_source(name); !st) return st;
        }

        const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 2};
        m_stream = pa_stream_new(m_context, "rec", &format, nullptr);
        if (!m_stream) return fail(context_error());
        pa_buffer_attr attr{};
        attr.maxlength = kBufferBytes;
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = kFragmentBytes;
        // DONT_MOVE: a recording keeps the device it started with; when that goes away the
        // stream fails, so the loss is reported instead of silently switching devices.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, name, &attr, flags) < 0) return fail(context_error());
        if (auto st = wait_until([this] { return stream_settled(); }); !st) return st;
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return fail(context_error());
        return {};
    }

    Status read_packets(const std::function<void(const AudioPacket&)>& on_packet) override {
        if (!m_stream) return fail(pa_error_text(PA_ERR_BADSTATE));
        if (auto st = pump(); !st) return st;
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return fail(context_error());

        // Stamps come from the stream's own positions and one anchor, not from the time of
        // reading nor from the latency the server reports: while a monitor source settles (its
        // sink lowers its latency for the new stream) that latency is off by hundreds of
        // milliseconds. Everything readable now was captured by now, so the start of the stream
        // lies no later than now minus all the frames delivered; the earliest such bound is the
        // anchor. A bound far later than the anchor means the server dropped data (an overrun,
        // a suspended device): the stream starts over from there, and the gap stays silent.
        const std::int64_t now = now_ticks();
        const auto readable = static_cast<std::int64_t>(pa_stream_readable_size(m_stream) / kFrameBytes);
        if (readable > 0) {
            const std::int64_t bound = now - ticks_of_frames(m_frames + readable);
            if (!m_anchored || bound < m_anchor || bound > m_anchor + kResyncTicks) m_anchor = bound;
            m_anchored = true;
        }
        while (pa_stream_readable_size(m_stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(m_stream, &data, &bytes) < 0) return fail(context_error());
            if (bytes == 0) break;
            AudioPacket packet;
            packet.frames = bytes / kFrameBytes;
            packet.silent = data == nullptr;
            packet.samples = static_cast<const std::int16_t*>(data);
            packet.time = m_anchor + ticks_of_frames(m_frames);
            m_frames += static_cast<std::int64_t>(packet.frames);
            if (packet.frames > 0) on_packet(packet);
            if (pa_stream_drop(m_stream) < 0) return fail(context_error());
        }
        return {};
    }

    Status stop() override {
        Status result;
        if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY && pa_stream_disconnect(m_stream) < 0)
            result = fail(context_error());
        release();
        return result;
    }

private:
    std::string context_error() const { return pa_error_text(m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL); }

    bool context_settled() const {
        const pa_context_state_t s = pa_context_get_state(m_context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    }
    bool stream_settled() const {
        const pa_stream_state_t s = pa_stream_get_state(m_stream);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    }

    // Dispatches whatever the loop has ready, without waiting.
    Status pump() {
        for (int i = 0; i < 1000; ++i) {
            const int dispatched = pa_mainloop_iterate(m_loop, 0, nullptr);
            if (dispatched < 0) return fail(context_error());
            if (dispatched == 0) break;
        }
        return {};
    }

    template <typename Done>
    Status wait_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return fail(pa_error_text(PA_ERR_TIMEOUT));
            if (auto st = pump(); !st) return st;
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return {};
    }

    // A monitor of a playback device is not a microphone: taking it would add the computer's
    // own sound to the track a second time.
    Status check_real_source(const char* name) {
        struct Query {
            bool done = false;
            bool found = false;
            bool monitor = false;
        } query;
        auto on_info = [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* q = static_cast<Query*>(user);
            if (eol != 0) {
                q->done = true;
                return;
            }
            if (info) {
                q->found = true;
                q->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            }
        };
        pa_operation* op = pa_context_get_source_info_by_name(m_context, name, on_info, &query);
        if (!op) return fail(context_error());
        Status waited = wait_until([&query] { return query.done; });
        pa_operation_cancel(op);
        pa_operation_unref(op);
        if (!waited) return waited;
        if (!query.found) return fail(context_error());
        if (query.monitor) return fail(pa_error_text(PA_ERR_NOENTITY));
        return {};
    }

    void release() {
        if (m_stream) {
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        if (m_loop) {
            pa_mainloop_free(m_loop);
            m_loop = nullptr;
        }
    }

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    std::int64_t m_frames = 0;  // frames delivered so far, holes included
    std::int64_t m_anchor = 0;  // capture time of the stream's first frame
    bool m_anchored = false;
};

}  // namespace

Result<std::unique_ptr<AudioStream>> open_audio_stream(AudioDevice device) {
    auto stream = std::make_unique<PulseStream>();
    if (auto st = stream->open(device); !st) return fail(st.error());
    return std::unique_ptr<AudioStream>(std::move(stream));
}

}  // namespace zav::platform
