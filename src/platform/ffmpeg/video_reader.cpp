// Reading pictures back out of MP4 files: the first video stream decoded with libavcodec and
// turned into top-down BGRA with libswscale.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/ffmpeg/av_error.h"
#include "platform/ffmpeg/av_input.h"
#include "platform/media.h"

namespace zav::platform {
namespace {

// Duration of the video stream found by reading every packet: fragmented files written with an
// empty moov report none.
std::uint64_t scan_duration_ms(AVFormatContext* in, int stream) {
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return 0;
    const AVStream* st = in->streams[stream];
    std::int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE;
    while (av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == stream && pkt->pts != AV_NOPTS_VALUE) {
            const std::int64_t end = pkt->pts + std::max<std::int64_t>(pkt->duration, 0);
            if (first == AV_NOPTS_VALUE || pkt->pts < first) first = pkt->pts;
            if (last == AV_NOPTS_VALUE || end > last) last = end;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (first == AV_NOPTS_VALUE || last <= first) return 0;
    return static_cast<std::uint64_t>(av_rescale_q(last - first, st->time_base, AVRational{1, 1000}));
}

class FfmpegReader final : public VideoReader {
public:
    ~FfmpegReader() override {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_pkt);
        avcodec_free_context(&m_dec);
    }

    Status open(const std::filesystem::path& path);

    std::uint32_t width() const override { return m_width; }
    std::uint32_t height() const override { return m_height; }
    std::uint64_t duration_ms() const override { return m_duration_ms; }
    Result<std::optional<std::vector<std::uint8_t>>> read_video_frame() override;

private:
    Result<std::vector<std::uint8_t>> convert(const AVFrame* frame);

    InputPtr m_in;
    AVCodecContext* m_dec = nullptr;
    AVPacket* m_pkt = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    int m_stream = -1;
    std::uint32_t m_width = 0, m_height = 0;
    std::uint64_t m_duration_ms = 0;
    bool m_input_done = false;
    std::string m_read_error;  // a read failure before the end, reported once the decoder is drained
};

Status FfmpegReader::open(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(av_error_text(path.string(), AVERROR(ec.value())));
    if (size == 0) return fail(av_error_text(path.string(), AVERROR_INVALIDDATA));
    auto in = open_mp4_input(path);
    if (!in) return fail(in.error());
    m_in = std::move(*in);

    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(m_in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec) return fail(av_error_text(m_stream < 0 ? m_stream : AVERROR_DECODER_NOT_FOUND));
    const AVCodecParameters* par = m_in->streams[m_stream]->codecpar;
    if (par->width <= 0 || par->height <= 0 || static_cast<std::uint32_t>(par->width) > kMaxVideoSide ||
        static_cast<std::uint32_t>(par->height) > kMaxVideoSide ||
        static_cast<std::uint64_t>(par->width) * static_cast<std::uint64_t>(par->height) > kMaxVideoPixels)
        return fail(av_error_text("kich thuoc video", AVERROR_INVALIDDATA));
    m_width = static_cast<std::uint32_t>(par->width);
    m_height = static_cast<std::uint32_t>(par->height);

    // The picture's own length: the sound track runs a little longer (its last encoder frame is
    // padded), and the file's length is the longer of the two.
    const AVStream* st = m_in->streams[m_stream];
    if (st->duration > 0) {
        m_duration_ms = static_cast<std::uint64_t>(av_rescale_q(st->duration, st->time_base, AVRational{1, 1000}));
    } else if (m_in->duration > 0) {
        m_duration_ms = static_cast<std::uint64_t>(av_rescale(m_in->duration, 1000, AV_TIME_BASE));
    } else {
        m_duration_ms = scan_duration_ms(m_in.get(), m_stream);
        // Start again from the top: reopening is simpler and surer than seeking a file with no index.
        auto again = open_mp4_input(path);
        if (!again) return fail(again.error());
        m_in = std::move(*again);
    }

    m_dec = avcodec_alloc_context3(codec);
    m_pkt = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_dec || !m_pkt || !m_frame) return fail(av_error_text(AVERROR(ENOMEM)));
    int err = avcodec_parameters_to_context(m_dec, m_in->streams[m_stream]->codecpar);
    if (err < 0) return fail(av_error_text(err));
    // Readers run several at a time (thumbnail workers), so each keeps to a few threads.
    m_dec->thread_count = 4;
    err = avcodec_open2(m_dec, codec, nullptr);
    if (err < 0) return fail(av_error_text(codec->name, err));
    return {};
}

Result<std::optional<std::vector<std::uint8_t>>> FfmpegReader::read_video_frame() {
    for (;;) {
        int err = avcodec_receive_frame(m_dec, m_frame);
        if (err == 0) {
            auto pixels = convert(m_frame);
            av_frame_unref(m_frame);
            if (!pixels) return fail(pixels.error());
            return std::optional<std::vector<std::uint8_t>>(std::move(*pixels));
        }
        if (err == AVERROR_EOF) {
            if (!m_read_error.empty()) return fail(std::exchange(m_read_error, {}));
            return std::optional<std::vector<std::uint8_t>>();
        }
        if (err != AVERROR(EAGAIN)) return fail(av_error_text(err));
        if (m_input_done) return std::optional<std::vector<std::uint8_t>>();

        err = av_read_frame(m_in.get(), m_pkt);
        if (err < 0) {
            m_input_done = true;
            if (err != AVERROR_EOF) m_read_error = av_error_text(err);
            avcodec_send_packet(m_dec, nullptr);  // drain what the decoder still holds
            continue;
        }
        if (m_pkt->stream_index != m_stream) {
            av_packet_unref(m_pkt);
            continue;
        }
        err = avcodec_send_packet(m_dec, m_pkt);
        av_packet_unref(m_pkt);
        // A damaged packet is skipped; the next key frame brings the picture back.
        if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_INVALIDDATA) return fail(av_error_text(err));
    }
}

// Always exactly width × height × 4 bytes: a decoded picture of another size (a damaged or
// hostile file may change its size midway) is cut or padded with black.
Result<std::vector<std::uint8_t>> FfmpegReader::convert(const AVFrame* frame) {
    if (frame->width <= 0 || frame->height <= 0 || static_cast<std::uint32_t>(frame->width) > kMaxVideoSide ||
        static_cast<std::uint32_t>(frame->height) > kMaxVideoSide ||
        static_cast<std::uint64_t>(frame->width) * static_cast<std::uint64_t>(frame->height) > kMaxVideoPixels)
        return fail(av_error_text("kich thuoc khung", AVERROR_INVALIDDATA));
    const int fw = frame->width, fh = frame->height;
    m_sws = sws_getCachedContext(m_sws, fw, fh, static_cast<AVPixelFormat>(frame->format), fw, fh, AV_PIX_FMT_BGRA,
                                 SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!m_sws) return fail(av_error_text("swscale", AVERROR(EINVAL)));
    const int cs = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int full_range = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(m_sws, sws_getCoefficients(cs), full_range, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                             1 << 16);

    const std::size_t out_row = static_cast<std::size_t>(m_width) * 4;
    std::vector<std::uint8_t> out;
    const bool same = static_cast<std::uint32_t>(fw) == m_width && static_cast<std::uint32_t>(fh) == m_height;
    std::vector<std::uint8_t> scratch;
    std::uint8_t* target = nullptr;
    int target_stride = 0;
    if (same) {
        out.resize(out_row * m_height);
        target = out.data();
        target_stride = static_cast<int>(out_row);
    } else {
        scratch.resize(static_cast<std::size_t>(fw) * fh * 4);
        target = scratch.data();
        target_stride = fw * 4;
    }
    std::uint8_t* dst[4] = {target, nullptr, nullptr, nullptr};
    int dst_stride[4] = {target_stride, 0, 0, 0};
    const int rows = sws_scale(m_sws, frame->data, frame->linesize, 0, fh, dst, dst_stride);
    if (rows <= 0) return fail(av_error_text("swscale", AVERROR_INVALIDDATA));
    if (same) return out;

    // Black, opaque, then the part of the picture that fits.
    out.assign(out_row * m_height, 0);
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    const std::size_t copy_row = std::min<std::size_t>(out_row, static_cast<std::size_t>(fw) * 4);
    const std::uint32_t copy_rows = std::min<std::uint32_t>(m_height, static_cast<std::uint32_t>(fh));
    for (std::uint32_t r = 0; r < copy_rows; ++r)
        std::memcpy(out.data() + r * out_row, scratch.data() + static_cast<std::size_t>(r) * fw * 4, copy_row);
    return out;
}

}  // namespace

Result<std::unique_ptr<VideoReader>> open_video_reader(const std::filesystem::path& path) {
    init_media();
    auto reader = std::make_unique<FfmpegReader>();
    if (auto s = reader->open(path); !s) return fail(s.error());
    return std::unique_ptr<VideoReader>(std::move(reader));
}

}  // namespace zav::platform
