// Turning a fragmented MP4 into a plain one by stream copy: no packet is decoded or re-encoded
// and time stamps are kept.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ffmpeg/av_error.h"
#include "platform/ffmpeg/av_input.h"
#include "platform/media.h"

namespace zav::platform {
namespace {

struct Remux {
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* pkt = nullptr;
    ~Remux() {
        av_packet_free(&pkt);
        if (out && out->pb) avio_closep(&out->pb);
        avformat_free_context(out);
        avformat_close_input(&in);
    }
};

std::uint64_t read_be(const unsigned char* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The bytes of sample data in the file's complete top-level "mdat" boxes. A demuxer that stops
// early (a damaged fragment header in the middle) reports a plain end of file, so this is how
// such a stop is told from the real end. A box cut off by the end of the file is not counted:
// a cut file may end anywhere in its last fragment.
std::uint64_t mdat_payload_bytes(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::uint64_t total = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        const std::uint64_t size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        std::uint64_t off = 0;
        unsigned char head[16];
        while (off + 8 <= size && std::fseek(f, static_cast<long>(off), SEEK_SET) == 0 && std::fread(head, 1, 8, f) == 8) {
            std::uint64_t box = read_be(head, 4), header = 8;
            if (box == 1) {
                if (std::fread(head + 8, 1, 8, f) != 8) break;
                box = read_be(head + 8, 8);
                header = 16;
            } else if (box == 0) {
                box = size - off;
            }
            if (box < header) break;
            if (box > size - off) break;
            if (std::memcmp(head + 4, "mdat", 4) == 0) total += box - header;
            off += box;
        }
    }
    std::fclose(f);
    return total;
}

}  // namespace

Result<RemuxOutcome> remux_to_mp4(const std::filesystem::path& in_path, const std::filesystem::path& out_path) {
    init_media();
    Remux r;
    auto in = open_mp4_input(in_path);
    if (!in) return fail(in.error());
    r.in = in->release();
    int err = avformat_alloc_output_context2(&r.out, nullptr, "mp4", out_path.c_str());
    if (err < 0 || !r.out) return fail(av_error_text("mp4", err < 0 ? err : AVERROR(ENOMEM)));

    // Input stream index → output stream index; only video and audio are carried over.
    std::vector<int> map(r.in->nb_streams, -1);
    int video_in = -1;
    for (unsigned i = 0; i < r.in->nb_streams; ++i) {
        const AVStream* ist = r.in->streams[i];
        const auto type = ist->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* ost = avformat_new_stream(r.out, nullptr);
        if (!ost) return fail(av_error_text(AVERROR(ENOMEM)));
        err = avcodec_parameters_copy(ost->codecpar, ist->codecpar);
        if (err < 0) return fail(av_error_text(err));
        ost->codecpar->codec_tag = 0;
        ost->time_base = ist->time_base;
        map[i] = ost->index;
        if (type == AVMEDIA_TYPE_VIDEO) video_in = static_cast<int>(i);
    }
    if (video_in < 0) return fail(av_error_text(AVERROR_INVALIDDATA));

    err = avio_open(&r.out->pb, out_path.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) return fail(av_error_text(out_path.string(), err));
    err = avformat_write_header(r.out, nullptr);
    if (err < 0) return fail(av_error_text(err));

    r.pkt = av_packet_alloc();
    if (!r.pkt) return fail(av_error_text(AVERROR(ENOMEM)));
    RemuxOutcome outcome;
    const std::int64_t in_size = avio_size(r.in->pb);
    std::uint64_t read_bytes = 0;
    for (;;) {
        err = av_read_frame(r.in, r.pkt);
        if (err < 0) {
            // A cut file ends in a read error at its end; one in the middle means data was lost.
            const std::int64_t pos = avio_tell(r.in->pb);
            if (err != AVERROR_EOF && !(in_size > 0 && pos >= in_size)) {
                outcome.complete = false;
                outcome.stop_error = av_error_text(err);
            }
            break;
        }
        read_bytes += static_cast<std::uint64_t>(r.pkt->size);
        const int si = r.pkt->stream_index;
        if (si < 0 || static_cast<unsigned>(si) >= map.size() || map[si] < 0 || (r.pkt->flags & AV_PKT_FLAG_CORRUPT)) {
            av_packet_unref(r.pkt);
            continue;
        }
        const bool video = si == video_in;
        AVStream* ost = r.out->streams[map[si]];
        av_packet_rescale_ts(r.pkt, r.in->streams[si]->time_base, ost->time_base);
        r.pkt->stream_index = map[si];
        r.pkt->pos = -1;
        err = av_interleaved_write_frame(r.out, r.pkt);
        if (err < 0) return fail(av_error_text(err));
        if (video) ++outcome.video_packets;
    }
    if (outcome.complete && read_bytes < mdat_payload_bytes(in_path)) {
        outcome.complete = false;
        outcome.stop_error = av_error_text("doc dung giua file", AVERROR_INVALIDDATA);
    }
    if (outcome.video_packets == 0) return fail(av_error_text(AVERROR_INVALIDDATA));
    err = av_write_trailer(r.out);
    if (err < 0) return fail(av_error_text(err));
    err = avio_closep(&r.out->pb);
    if (err < 0) return fail(av_error_text(err));
    return outcome;
}

}  // namespace zav::platform
