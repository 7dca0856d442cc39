#pragma once
// Shared set-up of the recording tests: one data directory (with its log folder, a database and
// test mode, so that capture files go to the data directory's "pictures"), fresh folders, a
// small recording maker and an ffprobe runner.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "record/mp4_writer.h"
#include "shell/database.h"

#include "support/files.h"

namespace zav::test {

inline std::filesystem::path record_data_dir() {
    static const std::filesystem::path dir = [] {
        ::setenv("ZAV_SHOT_TEST", "1", 1);
        std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "zav-rec-XXXXXX").string();
        const char* made = ::mkdtemp(tmpl.data());
        std::filesystem::path d = made ? made : tmpl;
        set_data_dir(d);
        std::filesystem::create_directories(d / "logs");
        open_database(d / "app.db");
        return d;
    }();
    return dir;
}

// A BGRA frame: the top half in one colour, the bottom half in another, and a bar that moves
// with the frame number so that consecutive frames differ.
inline std::vector<std::uint8_t> test_frame(int w, int h, int n, std::uint32_t top = 0xFFDC2828u,
                                            std::uint32_t bottom = 0xFF1E5AD2u) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = y < h / 2 ? top : bottom;
            if (y >= h / 2 - 8 && y < h / 2 + 8 && (x - n * 8) % w >= 0 && ((x - n * 8) % w + w) % w < 16) v = 0xFFFFFFFFu;
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = v & 0xFF;
            p[1] = (v >> 8) & 0xFF;
            p[2] = (v >> 16) & 0xFF;
            p[3] = 0xFF;
        }
    return px;
}

// Writes frames (and 0.1 s of a tone per frame slot when audio) through the real writer.
inline void make_recording(const std::filesystem::path& path, int frames, bool audio, int w = 320, int h = 240, int fps = 30,
                           bool finish = true) {
    auto writer = open_sink_writer(path, w, h, fps, audio, EncoderPath::Cpu);
    ASSERT_TRUE(writer) << writer.error();
    std::vector<std::int16_t> pcm;
    std::int64_t pos = 0;
    const std::int64_t per_frame = 48000 / fps;
    for (int i = 0; i < frames; ++i) {
        auto px = test_frame(w, h, i);
        auto r = write_video_frame(*writer, px.data(), static_cast<std::size_t>(w) * 4, w, h, i * writer->frame_duration());
        ASSERT_TRUE(r) << r.error();
        if (audio) {
            pcm.assign(static_cast<std::size_t>(per_frame) * 2, 0);
            for (std::int64_t k = 0; k < per_frame; ++k)
                pcm[2 * k] = pcm[2 * k + 1] = static_cast<std::int16_t>(((pos + k) % 100 < 50) ? 4000 : -4000);
            ASSERT_TRUE(write_audio_samples(*writer, pcm.data(), pcm.size(), pos));
            pos += per_frame;
        }
    }
    if (finish) {
        ASSERT_TRUE(finalize_writer(*writer));
    }
}

// Single-quotes a path for the shell.
inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Runs a fixed command line and answers its standard output.
inline std::string run_command(const std::string& cmd) {
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// ffprobe's description of every stream, frames counted by decoding.
inline Json probe_streams(const std::filesystem::path& p) {
    const std::string out = run_command(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,codec_name,profile,pix_fmt,color_space,color_transfer,color_primaries,color_range,"
        "nb_read_frames,sample_rate,channels,has_b_frames -of json " +
        shell_quote(p.string()) + " 2>/dev/null");
    auto j = Json::parse(out, nullptr, false);
    return j.is_discarded() ? Json::object() : j;
}

// Decode errors ffprobe reports while reading every packet.
inline std::string decode_errors(const std::filesystem::path& p) {
    return run_command("ffmpeg -v error -nostdin -i " + shell_quote(p.string()) + " -f null - 2>&1");
}

// A fixture with the recording data directory set and a fresh folder `dir` of its own, removed
// after each case.
class RecordDirTest : public ::testing::Test {
protected:
    explicit RecordDirTest(std::string prefix) : m_prefix(std::move(prefix)) {}
    void SetUp() override {
        record_data_dir();
        dir = fresh_dir(m_prefix);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;

private:
    std::string m_prefix;
};

}  // namespace zav::test
