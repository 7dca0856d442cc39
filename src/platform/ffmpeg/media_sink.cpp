// The fragmented-MP4 writer on libavformat/libavcodec: H.264 through libx264 (Cpu path) or
// VAAPI (Gpu path), AAC through FFmpeg's native encoder.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <deque>
#include <string>
#include <system_error>
#include <thread>

#include "platform/ffmpeg/av_error.h"
#include "platform/media.h"

namespace zav::platform {
namespace {

constexpr AVRational kTickBase{1, 10'000'000};
constexpr AVRational kVideoBase{1, 90'000};
constexpr int kAudioRate = 48'000;
// Longest fragment, in microseconds: what a killed recording can lose.
constexpr const char* kFragmentMicros = "500000";
// Picture packets kept back while the audio track has none yet (see write_packet), at most.
constexpr std::size_t kMaxHeldPackets = 240;

// The first VAAPI render node, or empty when the machine has none.
std::string find_render_node() {
    std::error_code ec;
    for (int i = 128; i < 136; ++i) {
        const std::string node = "/dev/dri/renderD" + std::to_string(i);
        if (std::filesystem::exists(node, ec)) return node;
    }
    return {};
}

class FfmpegSink final : public MediaSink {
public:
    ~FfmpegSink() override {
        // A sink dropped without finish() still writes its last fragment, so nothing encoded is lost.
        if (m_header_written && !m_finished) (void)finish();
        if (m_fmt && m_fmt->pb) avio_closep(&m_fmt->pb);
        avformat_free_context(m_fmt);
        avcodec_free_context(&m_venc);
        avcodec_free_context(&m_aenc);
        av_frame_free(&m_vframe);
        av_frame_free(&m_hwframe);
        av_frame_free(&m_aframe);
        av_packet_free(&m_pkt);
        for (AVPacket*& p : m_held) av_packet_free(&p);
        av_buffer_unref(&m_hw_frames);
        av_buffer_unref(&m_hw_device);
    }

    Status open(const std::filesystem::path& path, const SinkParams& p);

    Result<Nv12Planes> next_picture() override;
    Status write_picture(std::int64_t time) override;
    Status write_pcm(const std::int16_t* samples, std::size_t count, std::int64_t position) override;
    Status finish() override;

private:
    Status open_video(const SinkParams& p);
    Status open_audio();
    Status send(AVCodecContext* enc, AVStream* st, const AVFrame* frame);
    Status write_packet(AVPacket* pkt);
    Status release_held();
    Status push_pcm(const std::int16_t* frames, std::size_t frame_count);
    Status encode_audio_frames(bool final_partial);

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_venc = nullptr;
    AVCodecContext* m_aenc = nullptr;
    AVStream* m_vst = nullptr;
    AVStream* m_ast = nullptr;
    AVFrame* m_vframe = nullptr;   // NV12 in system memory
    AVFrame* m_hwframe = nullptr;  // VAAPI surface (Gpu path)
    AVFrame* m_aframe = nullptr;
    AVPacket* m_pkt = nullptr;
    AVBufferRef* m_hw_device = nullptr;
    AVBufferRef* m_hw_frames = nullptr;
    bool m_header_written = false;
    bool m_finished = false;
    std::int64_t m_last_vpts = AV_NOPTS_VALUE;
    std::int64_t m_key_interval = 0;  // ticks
    std::int64_t m_last_key_block = -1;
    // Picture packets waiting for the first audio packet, and whether one was written.
    std::deque<AVPacket*> m_held;
    bool m_audio_packet_seen = false;
    // Audio waiting for a whole encoder frame: interleaved values, starting at sample m_audio_pts.
    std::vector<std::int16_t> m_pcm;
    bool m_audio_started = false;
    std::int64_t m_audio_pts = 0;
};

Status FfmpegSink::open(const std::filesystem::path& path, const SinkParams& p) {
    if (p.width <= 0 || p.height <= 0 || p.width % 2 || p.height % 2 || p.fps <= 0)
        return fail(av_error_text("kich thuoc khong hop le", AVERROR(EINVAL)));
    int err = avformat_alloc_output_context2(&m_fmt, nullptr, "mp4", path.c_str());
    if (err < 0 || !m_fmt) return fail(av_error_text("mp4", err < 0 ? err : AVERROR(ENOMEM)));
    if (auto s = open_video(p); !s) return s;
    if (p.audio)
        if (auto s = open_audio(); !s) return s;
    m_pkt = av_packet_alloc();
    if (!m_pkt) return fail(av_error_text(AVERROR(ENOMEM)));

    err = avio_open(&m_fmt->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) return fail(av_error_text(path.string(), err));
    // Every fragment goes to the file as soon as it is complete, so a killed process leaves a
    // readable file holding everything up to its last fragment.
    m_fmt->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    AVDictionary* opts = nullptr;
    // delay_moov writes the (empty) moov with the first fragment, once every track's first time
    // is known: the AAC priming (its first packet lies before 0) then becomes the audio edit
    // list's media time instead of a shift of the whole file. Fragments end at key frames and
    // after half a second at the latest.
    av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof+delay_moov", 0);
    av_dict_set(&opts, "frag_duration", kFragmentMicros, 0);
    av_dict_set(&opts, "flush_packets", "1", 0);
    err = avformat_write_header(m_fmt, &opts);
    av_dict_free(&opts);
    if (err < 0) return fail(av_error_text(err));
    m_header_written = true;
    m_key_interval = p.key_interval;
    return {};
}

Status FfmpegSink::open_video(const SinkParams& p) {
    const bool gpu = p.path == EncoderPath::Gpu;
    const AVCodec* codec = nullptr;
    if (gpu) {
        const std::string node = find_render_node();
        if (node.empty()) return fail(av_error_text("khong co thiet bi VAAPI", AVERROR(ENODEV)));
        int err = av_hwdevice_ctx_create(&m_hw_device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0);
        if (err < 0) return fail(av_error_text("VAAPI", err));
        m_hw_frames = av_hwframe_ctx_alloc(m_hw_device);
        if (!m_hw_frames) return fail(av_error_text(AVERROR(ENOMEM)));
        auto* fc = reinterpret_cast<AVHWFramesContext*>(m_hw_frames->data);
        fc->format = AV_PIX_FMT_VAAPI;
        fc->sw_format = AV_PIX_FMT_NV12;
        fc->width = p.width;
        fc->height = p.height;
        fc->initial_pool_size = 8;
        err = av_hwframe_ctx_init(m_hw_frames);
        if (err < 0) return fail(av_error_text("VAAPI", err));
        codec = avcodec_find_encoder_by_name("h264_vaapi");
    } else {
        codec = avcodec_find_encoder_by_name("libx264");
    }
    if (!codec) return fail(av_error_text(gpu ? "h264_vaapi" : "libx264", AVERROR_ENCODER_NOT_FOUND));

    m_venc = avcodec_alloc_context3(codec);
    if (!m_venc) return fail(av_error_text(AVERROR(ENOMEM)));
    m_venc->width = p.width;
    m_venc->height = p.height;
    m_venc->time_base = kVideoBase;
    m_venc->framerate = AVRational{p.fps, 1};
    m_venc->sample_aspect_ratio = AVRational{1, 1};
    m_venc->gop_size = p.gop;
    m_venc->max_b_frames = 0;
    m_venc->bit_rate = static_cast<std::int64_t>(p.bitrate);
    m_venc->profile = FF_PROFILE_H264_HIGH;
    m_venc->color_primaries = AVCOL_PRI_BT709;
    m_venc->color_trc = AVCOL_TRC_BT709;
    m_venc->colorspace = AVCOL_SPC_BT709;
    m_venc->color_range = AVCOL_RANGE_MPEG;
    if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER) m_venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (gpu) {
        m_venc->pix_fmt = AV_PIX_FMT_VAAPI;
        m_venc->hw_frames_ctx = av_buffer_ref(m_hw_frames);
    } else {
        m_venc->pix_fmt = AV_PIX_FMT_NV12;
        // Sliced threads meet once per frame; past a handful of slices the meeting costs more
        // than it brings, and the recording shares the machine with the program being recorded.
        m_venc->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u));
        // "superfast" is the quickest preset that keeps CABAC and 8×8 transforms (High profile);
        // zerolatency drops look-ahead and frame threading so frames leave as they come.
        av_dict_set(&opts, "preset", "superfast", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "profile", "high", 0);
    }
    int err = avcodec_open2(m_venc, codec, &opts);
    av_dict_free(&opts);
    if (err < 0) return fail(av_error_text(codec->name, err));

    m_vst = avformat_new_stream(m_fmt, nullptr);
    if (!m_vst) return fail(av_error_text(AVERROR(ENOMEM)));
    m_vst->time_base = m_venc->time_base;
    m_vst->avg_frame_rate = m_venc->framerate;
    err = avcodec_parameters_from_context(m_vst->codecpar, m_venc);
    if (err < 0) return fail(av_error_text(err));

    m_vframe = av_frame_alloc();
    if (!m_vframe) return fail(av_error_text(AVERROR(ENOMEM)));
    m_vframe->format = AV_PIX_FMT_NV12;
    m_vframe->width = p.width;
    m_vframe->height = p.height;
    m_vframe->color_primaries = AVCOL_PRI_BT709;
    m_vframe->color_trc = AVCOL_TRC_BT709;
    m_vframe->colorspace = AVCOL_SPC_BT709;
    m_vframe->color_range = AVCOL_RANGE_MPEG;
    err = av_frame_get_buffer(m_vframe, 0);
    if (err < 0) return fail(av_error_text(err));
    if (gpu) {
        m_hwframe = av_frame_alloc();
        if (!m_hwframe) return fail(av_error_text(AVERROR(ENOMEM)));
    }
    return {};
}

Status FfmpegSink::open_audio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return fail(av_error_text("aac", AVERROR_ENCODER_NOT_FOUND));
    m_aenc = avcodec_alloc_context3(codec);
    if (!m_aenc) return fail(av_error_text(AVERROR(ENOMEM)));
    m_aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_aenc->sample_rate = kAudioRate;
    av_channel_layout_default(&m_aenc->ch_layout, 2);
    m_aenc->bit_rate = 160'000;
    m_aenc->time_base = AVRational{1, kAudioRate};
    if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER) m_aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(m_aenc, codec, nullptr);
    if (err < 0) return fail(av_error_text("aac", err));
    m_ast = avformat_new_stream(m_fmt, nullptr);
    if (!m_ast) return fail(av_error_text(AVERROR(ENOMEM)));
    m_ast->time_base = m_aenc->time_base;
    err = avcodec_parameters_from_context(m_ast->codecpar, m_aenc);
    if (err < 0) return fail(av_error_text(err));
    m_aframe = av_frame_alloc();
    if (!m_aframe) return fail(av_error_text(AVERROR(ENOMEM)));
    return {};
}

// Sends one frame (or the flush when frame is null) and writes every packet that comes out.
Status FfmpegSink::send(AVCodecContext* enc, AVStream* st, const AVFrame* frame) {
    int err = avcodec_send_frame(enc, frame);
    if (err < 0 && err != AVERROR_EOF) return fail(av_error_text(err));
    for (;;) {
        err = avcodec_receive_packet(enc, m_pkt);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
        if (err < 0) return fail(av_error_text(err));
        av_packet_rescale_ts(m_pkt, enc->time_base, st->time_base);
        m_pkt->stream_index = st->index;
        if (auto s = write_packet(m_pkt); !s) return s;
    }
}

// Packets go straight to the muxer, which keeps one buffer per track for the fragment being
// built: no interleaving queue holds pictures back behind the audio (written 0.3 s late), so a
// cut fragment holds every picture up to its end. Only until the audio track has its first
// packet are pictures kept back, since the first fragment's moov records each track's start.
Status FfmpegSink::write_packet(AVPacket* pkt) {
    const bool audio = m_ast && pkt->stream_index == m_ast->index;
    if (m_aenc && !m_audio_packet_seen && !audio) {
        if (m_held.size() < kMaxHeldPackets) {
            AVPacket* held = av_packet_alloc();
            if (!held) return fail(av_error_text(AVERROR(ENOMEM)));
            av_packet_move_ref(held, pkt);
            m_held.push_back(held);
            return {};
        }
        // No sound for seconds: the pictures go out without it.
        if (auto s = release_held(); !s) return s;
    }
    const int err = av_write_frame(m_fmt, pkt);
    av_packet_unref(pkt);
    if (err < 0) return fail(av_error_text(err));
    if (audio && !m_audio_packet_seen) return release_held();
    return {};
}

Status FfmpegSink::release_held() {
    m_audio_packet_seen = true;
    Status result;
    while (!m_held.empty()) {
        AVPacket* p = m_held.front();
        m_held.pop_front();
        const int err = result ? av_write_frame(m_fmt, p) : 0;
        av_packet_free(&p);
        if (err < 0) result = fail(av_error_text(err));
    }
    return result;
}

Result<Nv12Planes> FfmpegSink::next_picture() {
    if (m_finished) return fail(av_error_text(AVERROR_EOF));
    // The encoder may still hold the previous picture; then a fresh buffer is made.
    const int err = av_frame_make_writable(m_vframe);
    if (err < 0) return fail(av_error_text(err));
    return Nv12Planes{m_vframe->data[0], static_cast<std::size_t>(m_vframe->linesize[0]), m_vframe->data[1],
                      static_cast<std::size_t>(m_vframe->linesize[1])};
}

Status FfmpegSink::write_picture(std::int64_t time) {
    if (m_finished) return fail(av_error_text(AVERROR_EOF));
    std::int64_t pts = av_rescale_q_rnd(time, kTickBase, kVideoBase, AV_ROUND_NEAR_INF);
    if (m_last_vpts != AV_NOPTS_VALUE && pts <= m_last_vpts) pts = m_last_vpts + 1;
    m_last_vpts = pts;
    m_vframe->pts = pts;
    // A key frame opens every block of key_interval ticks, counted on the caller's clock.
    bool key = false;
    if (m_key_interval > 0) {
        const std::int64_t block = time / m_key_interval;
        key = m_last_key_block < 0 || block > m_last_key_block;
        if (key) m_last_key_block = block;
    }
    m_vframe->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (!m_hwframe) return send(m_venc, m_vst, m_vframe);

    av_frame_unref(m_hwframe);
    int err = av_hwframe_get_buffer(m_hw_frames, m_hwframe, 0);
    if (err < 0) return fail(av_error_text("VAAPI", err));
    err = av_hwframe_transfer_data(m_hwframe, m_vframe, 0);
    if (err < 0) return fail(av_error_text("VAAPI", err));
    m_hwframe->pts = pts;
    m_hwframe->pict_type = m_vframe->pict_type;
    return send(m_venc, m_vst, m_hwframe);
}

Status FfmpegSink::write_pcm(const std::int16_t* samples, std::size_t count, std::int64_t position) {
    if (!m_aenc || count == 0) return {};
    if (m_finished) return fail(av_error_text(AVERROR_EOF));
    std::size_t frames = count / 2;
    if (!m_audio_started) {
        m_audio_started = true;
        m_audio_pts = position;
    }
    const std::int64_t expected = m_audio_pts + static_cast<std::int64_t>(m_pcm.size() / 2);
    if (position < expected) {
        // Overlap with what was already written: drop the older part of this block.
        const auto skip = static_cast<std::size_t>(std::min<std::int64_t>(expected - position, static_cast<std::int64_t>(frames)));
        samples += 2 * skip;
        frames -= skip;
    } else if (position > expected) {
        if (auto s = push_pcm(nullptr, static_cast<std::size_t>(position - expected)); !s) return s;
    }
    return push_pcm(samples, frames);
}

// Appends frames (silence when frames is null) in bounded steps, encoding whole frames as they fill.
Status FfmpegSink::push_pcm(const std::int16_t* frames, std::size_t frame_count) {
    constexpr std::size_t kStep = 8192;
    while (frame_count > 0) {
        const std::size_t n = std::min(frame_count, kStep);
        if (frames) {
            m_pcm.insert(m_pcm.end(), frames, frames + 2 * n);
            frames += 2 * n;
        } else {
            m_pcm.resize(m_pcm.size() + 2 * n, 0);
        }
        frame_count -= n;
        if (auto s = encode_audio_frames(false); !s) return s;
    }
    return {};
}

Status FfmpegSink::encode_audio_frames(bool final_partial) {
    const int frame_size = m_aenc->frame_size > 0 ? m_aenc->frame_size : 1024;
    const bool small_last = (m_aenc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    std::size_t used = 0;
    while (true) {
        std::size_t avail = (m_pcm.size() - used) / 2;
        if (avail == 0) break;
        if (avail < static_cast<std::size_t>(frame_size) && !final_partial) break;
        int n = static_cast<int>(std::min<std::size_t>(avail, frame_size));
        av_frame_unref(m_aframe);
        m_aframe->format = AV_SAMPLE_FMT_FLTP;
        m_aframe->sample_rate = kAudioRate;
        m_aframe->nb_samples = (n < frame_size && !small_last) ? frame_size : n;
        int err = av_channel_layout_copy(&m_aframe->ch_layout, &m_aenc->ch_layout);
        if (err < 0) return fail(av_error_text(err));
        err = av_frame_get_buffer(m_aframe, 0);
        if (err < 0) return fail(av_error_text(err));
        auto* left = reinterpret_cast<float*>(m_aframe->data[0]);
        auto* right = reinterpret_cast<float*>(m_aframe->data[1]);
        const std::int16_t* src = m_pcm.data() + used;
        for (int i = 0; i < m_aframe->nb_samples; ++i) {
            left[i] = i < n ? src[2 * i] / 32768.0f : 0.0f;
            right[i] = i < n ? src[2 * i + 1] / 32768.0f : 0.0f;
        }
        m_aframe->pts = m_audio_pts;
        m_audio_pts += n;
        used += 2 * static_cast<std::size_t>(n);
        if (auto s = send(m_aenc, m_ast, m_aframe); !s) return s;
    }
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + static_cast<std::ptrdiff_t>(used));
    return {};
}

Status FfmpegSink::finish() {
    if (m_finished) return {};
    m_finished = true;
    Status result;
    if (m_aenc) {
        if (auto s = encode_audio_frames(true); !s && result) result = s;
        if (auto s = send(m_aenc, m_ast, nullptr); !s && result) result = s;
    }
    if (auto s = send(m_venc, m_vst, nullptr); !s && result) result = s;
    if (auto s = release_held(); !s && result) result = s;
    const int err = av_write_trailer(m_fmt);
    if (err < 0 && result) result = fail(av_error_text(err));
    const int cerr = avio_closep(&m_fmt->pb);
    if (cerr < 0 && result) result = fail(av_error_text(cerr));
    return result;
}

}  // namespace

Result<std::unique_ptr<MediaSink>> open_media_sink(const std::filesystem::path& path, const SinkParams& params) {
    init_media();
    auto sink = std::make_unique<FfmpegSink>();
    if (auto s = sink->open(path, params); !s) return fail(s.error());
    return std::unique_ptr<MediaSink>(std::move(sink));
}

}  // namespace zav::platform
