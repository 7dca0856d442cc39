// Files that only pretend to be recordings: the reader and the remux read nothing but an MP4's
// own bytes, and no damaged file crashes them, runs them out of memory or gives a wrong-sized
// picture.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "platform/media.h"
#include "record/finish_recording.h"
#include "record_env.h"
#include "support/peak_memory.h"

namespace zav {
namespace {
namespace fs = std::filesystem;

class Mp4ReaderHostileTest : public test::RecordDirTest {
protected:
    Mp4ReaderHostileTest() : RecordDirTest("zav-hostile-mp4") {}
};

TEST_F(Mp4ReaderHostileTest, PlaylistNamedMp4IsRefusedAndFollowsNothing) {
    const fs::path real = dir / "real.mp4";
    test::make_recording(real, 10, false, 64, 64);
    ASSERT_TRUE(platform::open_video_reader(real)) << "the target itself is readable";
    // An HLS playlist that names the local recording as its segment.
    const std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                 "#EXTINF:1.0,\n" +
                                 real.string() + "\n#EXT-X-ENDLIST\n";
    for (const char* name : {"list.mp4", "list.part.mp4", "list.m3u8"}) {
        SCOPED_TRACE(name);
        test::write_file(dir / name, playlist);
        EXPECT_FALSE(platform::open_video_reader(dir / name));
        EXPECT_TRUE(video_has_no_frame(dir / name));
        EXPECT_FALSE(platform::remux_to_mp4(dir / name, dir / "out.mp4"));
    }
}

TEST_F(Mp4ReaderHostileTest, NameWithAColonIsAFileNotAProtocol) {
    test::make_recording(dir / "a:b.mp4", 5, false, 64, 64);
    auto reader = platform::open_video_reader(dir / "a:b.mp4");
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ((*reader)->width(), 64u);
}

// Writes a big-endian 32-bit value at offset at of s.
void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

TEST_F(Mp4ReaderHostileTest, IndexDeclaringEightyMillionSamplesStaysSmall) {
    // A plain recording of 10 frames whose index claims 80 million samples of 100 bytes in one
    // chunk: 3 KB on disk, and a demuxer that believes it builds a 1.9 GB sample index.
    const fs::path part = dir / "i.part.mp4", plain = dir / "i.mp4";
    test::make_recording(part, 10, false, 64, 48);
    test::write_file(plain, "");
    ASSERT_TRUE(finalize_recording(part, plain));
    std::string bytes = test::read_file(plain);
    constexpr std::uint32_t kClaimed = 80'000'000;
    const std::size_t stsz = bytes.find("stsz"), stts = bytes.find("stts"), stsc = bytes.find("stsc");
    ASSERT_NE(stsz, std::string::npos);
    ASSERT_NE(stts, std::string::npos);
    ASSERT_NE(stsc, std::string::npos);
    put_be32(bytes, stsz + 8, 100);        // one size for every sample
    put_be32(bytes, stsz + 12, kClaimed);  // sample count
    put_be32(bytes, stts + 12, kClaimed);  // first time entry's sample count
    put_be32(bytes, stsc + 16, kClaimed);  // samples per chunk of the first entry
    ASSERT_LT(bytes.size(), 4096u);
    test::write_file(dir / "claims.mp4", bytes);

    // The reader's peak, and how many of its first three frames had a wrong size.
    const auto growth = test::peak_growth_in_child([&]() -> std::uint64_t {
        std::uint64_t bad_frames = 0;
        if (auto reader = platform::open_video_reader(dir / "claims.mp4")) {
            for (int f = 0; f < 3; ++f) {
                auto frame = (*reader)->read_video_frame();
                if (!frame || !frame->has_value()) break;
                if ((*frame)->size() != std::size_t{(*reader)->width()} * (*reader)->height() * 4) ++bad_frames;
            }
        }
        return bad_frames;
    });
    ASSERT_TRUE(growth);
    EXPECT_LT(growth->bytes, std::uint64_t{256} << 20) << (growth->bytes >> 20) << " MB for a 3 KB file";
    EXPECT_EQ(growth->answer, 0u);
}

// One seeded mutation of a valid file: flipped bytes, boundary values written over 32-bit
// fields (box sizes, counts), a cut end, or a copied stretch. Most land in the index (moov),
// where sizes and counts are declared.
std::string mutate(const std::string& base, std::size_t moov, std::mt19937& rng) {
    static constexpr std::array<std::uint32_t, 9> kValues{0u,          1u,          0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                                                          0x00010000u, 0x3FFFFFFFu, 0x000000FFu, 0x40000000u};
    std::string s = base;
    auto pos = [&]() -> std::size_t {
        if (moov < s.size() && rng() % 5 != 0) return moov + rng() % (s.size() - moov);
        return rng() % s.size();
    };
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !s.empty(); ++e) {
        switch (rng() % 5) {
        case 0:
            s[pos()] ^= static_cast<char>(1u << (rng() % 8));
            break;
        case 1:
            s[pos()] = static_cast<char>(rng());
            break;
        case 2: {
            const std::size_t at = pos() & ~static_cast<std::size_t>(3);
            const std::uint32_t v = kValues[rng() % kValues.size()];
            for (int k = 0; k < 4 && at + k < s.size(); ++k) s[at + k] = static_cast<char>(v >> (24 - 8 * k));
            break;
        }
        case 3:
            s.resize(pos());
            break;
        default: {
            const std::size_t from = pos(), to = pos(), n = std::min<std::size_t>(rng() % 64, s.size() - std::max(from, to));
            s.replace(to, n, s.substr(from, n));
            break;
        }
        }
    }
    return s;
}

TEST_F(Mp4ReaderHostileTest, SeededMutationsOfASmallRecordingNeverCrashOrBalloon) {
    // A plain file with its index at the end and a fragmented one with it up front.
    const fs::path part = dir / "seed.part.mp4", plain = dir / "seed.mp4";
    test::make_recording(part, 12, true, 64, 48);
    const std::string fragmented = test::read_file(part);
    test::write_file(plain, "");
    ASSERT_TRUE(finalize_recording(part, plain));
    const std::string whole = test::read_file(plain);
    ASSERT_LT(whole.size(), 20'000u);

    std::mt19937 rng(20251231);
    const fs::path input = dir / "m.mp4", output = dir / "m-out.mp4";
    const std::uint64_t rss_before = test::peak_rss();
    int opened = 0, pictures = 0;
    // A fragmented file whose video track lost its tkhd keeps libavformat 5.1 busy for about
    // a second while opening; such inputs are few, but they set the size of this run.
    constexpr int kInputs = 2000;
    for (int i = 0; i < kInputs; ++i) {
        const std::string& base = i % 2 ? whole : fragmented;
        const std::size_t moov = base.find("moov");
        test::write_file(input, mutate(base, moov == std::string::npos ? 0 : moov - 4, rng));
        auto reader = platform::open_video_reader(input);
        if (reader) {
            ++opened;
            ASSERT_LE((*reader)->width(), platform::kMaxVideoSide) << "input " << i;
            const std::size_t size = std::size_t{(*reader)->width()} * (*reader)->height() * 4;
            for (int f = 0; f < 3; ++f) {
                auto frame = (*reader)->read_video_frame();
                if (!frame || !frame->has_value()) break;
                ASSERT_EQ((*frame)->size(), size) << "input " << i;
                ++pictures;
            }
        }
        if (i % 10 == 0) (void)platform::remux_to_mp4(input, output);
    }
    // Most mutations leave a readable file; the net is for the rest.
    EXPECT_GT(opened, kInputs / 4);
    EXPECT_GT(pictures, 0);
    EXPECT_LT(test::peak_rss() - rss_before, std::uint64_t{512} << 20) << "a damaged index must not take memory by its declared size";
}

}  // namespace
}  // namespace zav
