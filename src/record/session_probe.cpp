// The encoder probe that runs before every recording: a short file per encoder path, read back;
// and the frame rate the recording is made at.
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/error_text.h"
#include "platform/media.h"
#include "record/mp4_writer.h"
#include "record/recording_files.h"
#include "record/session.h"

namespace zav {
namespace {

// The code of the "invalid format" media error, which the log and the bar show when the picture
// of a probe reads back wrong.
constexpr std::uint32_t kInvalidFormat = 0xC00D3E8C;

Status probe_path(const std::filesystem::path& probe, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                  bool audio, EncoderPath path) {
    // Locked from its creation until it is removed, so a start-up scan running meanwhile
    // leaves it alone.
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    auto held = create_locked_file(probe);
    if (!held) return fail(held.error());
    auto writer = open_sink_writer(probe, width, height, fps, audio, path, held->fd());
    if (!writer) return fail(writer.error());
    {
        const std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height * 4, 200);
        for (std::int64_t k = 0; k < 6; ++k) {
            auto wrote = write_video_frame(*writer, grey.data(), static_cast<std::size_t>(width) * 4, width, height,
                                           k * 10'000'000 / fps);
            if (!wrote) return fail(wrote.error());
        }
        const std::vector<std::int16_t> silence(9'600, 0);
        if (auto s = write_audio_samples(*writer, silence.data(), silence.size(), 0); !s) return s;
        if (auto s = finalize_writer(*writer); !s) return s;
    }
    auto reader = platform::open_video_reader(probe);
    if (!reader) return fail(reader.error());
    auto frame = (*reader)->read_video_frame();
    if (!frame) return fail(frame.error());
    const std::uint32_t w = (*reader)->width(), h = (*reader)->height();
    const std::size_t at = (static_cast<std::size_t>(h / 2) * w + w / 2) * 4;
    if (!frame->has_value() || (*frame)->size() <= at) return fail(probe_colour_error());
    const std::uint8_t b = (**frame)[at];
    if (b < 170 || b > 230) return fail(probe_colour_error());
    return {};
}

}  // namespace

std::string probe_colour_error() { return error_text("hinh doc lai sai mau", kInvalidFormat); }

Result<EncoderPath> probe_encoder(const std::filesystem::path& temp_path, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t fps, bool audio) {
    const std::filesystem::path probe = probe_path_for(temp_path);
    std::string notes;
    for (EncoderPath path : {EncoderPath::Gpu, EncoderPath::Cpu}) {
        Status done = probe_path(probe, width, height, fps, audio, path);
        std::error_code ec;
        std::filesystem::remove(probe, ec);
        if (done) return path;
        notes += "[";
        notes += encoder_path_name(path);
        notes += ": " + done.error() + "] ";
    }
    return fail(notes);
}

std::uint32_t recording_fps(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int32_t value = 0;
    // from_chars takes a leading "-" but not "+"; a sign after a "+" is not a number.
    if (digits.empty() || (text.front() == '+' && digits.front() == '-')) return 30;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 30;
    return value == 60 ? 60 : 30;
}

}  // namespace zav
