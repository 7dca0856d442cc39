/*
 * Tests how the parts left in a rec folder become finished videos in the capture folder, by a
 * normal save or by the recovery scan at start-up. Most cases write real recordings, damage, lock
 * or cut them, run the save or the scan, and then decode the result and compare folder listings.
 * Two cases fork a child and kill it, to get the state a crash leaves behind. The capture folder
 * and the count of recovered files outlive a single case, so cases compare names before and after
 * and take the count to reset it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include "library/capture_files.h"
#include "platform/media.h"
#include "record/finish_recording.h"
#include "record/recording_files.h"
#include "record/recovery.h"
#include "shell/settings.h"
#include "record_env.h"
#include "shell/i18n.h"
#include "support/fake_framework.h"

namespace zav {
namespace {
namespace fs = std::filesystem;

// A folder that cannot be opened gives an empty set instead of an exception.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
}

// set_difference needs sorted input, which std::set provides; the result is what is in after but
// not in before.
std::set<std::string> new_names(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::set<std::string> out;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(out, out.end()));
    return out;
}

// Frames decoded from the whole file; fails the test on a decode error.
int decoded_frames(const fs::path& p) {
    auto reader = platform::open_video_reader(p);
    EXPECT_TRUE(reader) << p << ": " << reader.error();
    // -1 matches no expected frame count, so the caller's own check fails as well.
    if (!reader) return -1;
    int n = 0;
    for (;;) {
        auto f = (*reader)->read_video_frame();
        EXPECT_TRUE(f) << p << ": " << f.error();
        // The end of the stream is a successful read without a frame. A read error also ends the
        // loop, after the EXPECT above has recorded it.
        if (!f || !f->has_value()) break;
        ++n;
    }
    return n;
}

// An audio-only fragmented MP4, made by the ffmpeg command line.
void make_audio_only(const fs::path& p) {
    test::run_command("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac "
                      "-movflags frag_keyframe+empty_moov -f mp4 " +
                      test::shell_quote(p.string()) + " 2>&1");
    // ASSERT returns only from this helper; the calling test goes on.
    ASSERT_GT(fs::file_size(p), 0u);
}

// Gives each case its own rec folder, while pictures is the capture folder that all cases share
// and that is not emptied here.
class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: it sets the data directory and the test mode that decide what
        // output_dir() answers.
        test::record_data_dir();
        rec = test::fresh_dir("zav-rec");
        pictures = output_dir();
        fs::create_directories(pictures);
        // Taking the count sets it to zero, so rescues of an earlier case are not counted in this
        // one.
        take_recovered_count();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(rec, ec);
    }
    fs::path rec, pictures;
};

TEST_F(RecoveryTest, ScanSortsEveryKindOfLeftOver) {
    // One file for each outcome: a is whole, b empty, c a stale probe, d has sound only, e is cut
    // in half, f is locked, and g is empty with its rejected name already taken.
    test::make_recording(rec / "a.part.mp4", 60, true);
    test::write_file(rec / "b.part.mp4", "");
    test::write_file(rec / "c.part.probe.mp4", "probe");
    test::write_file(rec / "notes.txt", "keep me");
    make_audio_only(rec / "d.part.mp4");
    test::make_recording(rec / "full.tmp", 150, true);
    {
        const std::string bytes = test::read_file(rec / "full.tmp");
        // The first half of a fragmented file still holds complete fragments, so it must be
        // rescued and not rejected.
        test::write_file(rec / "e.part.mp4", bytes.substr(0, bytes.size() / 2));
        fs::remove(rec / "full.tmp");
    }
    test::make_recording(rec / "f.part.mp4", 30, false);
    // The lock sits on its own descriptor, so the scan's attempt through another open is refused
    // even within this process.
    const int held = ::open((rec / "f.part.mp4").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as a running writer holds its file
    test::write_file(rec / "g.part.bad", "an older rejected file");
    test::write_file(rec / "g.part.mp4", "");

    // Listed just before the scan, because the shared capture folder may hold videos of other
    // cases.
    const auto before = names_in(pictures);
    recover_recordings_in(rec, " recovered", nullptr);
    ::close(held);

    // The empty and the sound-only parts become .bad files, g gets the number 2 because g.part.bad
    // exists, and f stays as it was. The probe is deleted, while a and e have moved to the capture
    // folder.
    EXPECT_EQ(names_in(rec), (std::set<std::string>{"b.part.bad", "d.part.bad", "f.part.mp4", "g.part.bad", "g.part.2.bad",
                                                    "notes.txt"}));
    EXPECT_EQ(test::read_file(rec / "notes.txt"), "keep me");
    EXPECT_EQ(test::read_file(rec / "g.part.bad"), "an older rejected file") << "a rejected name never replaces a file";

    const auto rescued = new_names(before, names_in(pictures));
    ASSERT_EQ(rescued.size(), 2u);
    for (const auto& name : rescued) {
        EXPECT_TRUE(name.starts_with("ZAV Duza ")) << name;
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(ZAV Duza [-0-9 ]+ recovered( \([0-9]+\))?\.mp4)"))) << name;
        const int frames = decoded_frames(pictures / name);
        EXPECT_GT(frames, 0) << name;
        EXPECT_EQ(test::decode_errors(pictures / name), "") << name;
    }
    EXPECT_EQ(take_recovered_count(), 2u);
    EXPECT_EQ(take_recovered_count(), 0u);
}

TEST_F(RecoveryTest, StartUpScanOfTheDataFolderAnnouncesEachRescue) {
    // recover_recordings() takes no folder and scans the data directory's own rec, so the
    // fixture's folder cannot be used here.
    const fs::path data_rec = test::record_data_dir() / "rec";
    fs::create_directories(data_rec);
    test::make_recording(data_rec / "20250101-093000.part.mp4", 30, false);
    test::FakeFramework fw;
    platform::set_framework(&fw);
    // The tag in the rescued name comes from the interface language, so it is fixed for the scan
    // and reset right after it.
    set_language("en");
    const auto before = names_in(pictures);
    recover_recordings();
    reset_language_for_test();
    const auto rescued = new_names(before, names_in(pictures));
    ASSERT_EQ(rescued.size(), 1u);
    // Several rescues within one second are numbered by the capture folder's naming.
    EXPECT_TRUE(std::regex_match(*rescued.begin(), std::regex(R"(ZAV Duza [-0-9 ]+ recovered( \([0-9]+\))?\.mp4)")))
        << *rescued.begin();
    const auto events = fw.events_named("lib-add");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["path"], (pictures / *rescued.begin()).string());
    EXPECT_EQ(events[0].payload["kind"], "video");
    EXPECT_EQ(take_recovered_count(), 1u);
    EXPECT_TRUE(names_in(data_rec).empty());
}

TEST_F(RecoveryTest, MissingFolderIsNothingToDo) {
    recover_recordings_in(rec / "missing", " recovered", nullptr);
    EXPECT_EQ(recovered_count(), 0u);
}

TEST_F(RecoveryTest, AudioOnlyFileEndsAsAByteCopy) {
    // Without a picture track the remux fails, and the fallback copies the bytes unchanged,
    // deletes the part and writes the log line looked for below.
    make_audio_only(rec / "x.part.mp4");
    const std::string bytes = test::read_file(rec / "x.part.mp4");
    const fs::path final_path = pictures / "x-final.mp4";
    // The target already exists and is empty, so finishing has to replace it and not refuse it.
    test::write_file(final_path, "");
    ASSERT_TRUE(finalize_recording(rec / "x.part.mp4", final_path));
    EXPECT_EQ(test::read_file(final_path), bytes);
    EXPECT_FALSE(fs::exists(rec / "x.part.mp4"));
    EXPECT_NE(test::read_file(test::record_data_dir() / "logs" / "app.log").find("chep sang MP4 thuong loi, giu ban phan manh: "),
              std::string::npos);
}

TEST_F(RecoveryTest, DamageInTheMiddleKeepsEveryByteThroughTheCopy) {
    test::make_recording(rec / "m.part.mp4", 150, true);
    std::string bytes = test::read_file(rec / "m.part.mp4");
    const auto first = bytes.find("moof");
    // Searching from first + 4 steps over the match just found.
    const auto second = bytes.find("moof", first + 4);
    ASSERT_NE(second, std::string::npos);
    // The match points at the box type. Starting 8 bytes later keeps the box's size and type, so a
    // reader can still find its end, but the header inside it is wiped.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(second) + 8, 64, '\0');  // a fragment header in the middle
    test::write_file(rec / "m.part.mp4", bytes);
    const fs::path final_path = pictures / "m-final.mp4";
    test::write_file(final_path, "");
    ASSERT_TRUE(finalize_recording(rec / "m.part.mp4", final_path));
    EXPECT_EQ(test::read_file(final_path), bytes) << "a remux would have dropped the fragments after the damage";
}

TEST_F(RecoveryTest, CutFileIsRemuxedUpToItsEnd) {
    test::make_recording(rec / "full.tmp", 150, true);
    const std::string bytes = test::read_file(rec / "full.tmp");
    for (const double frac : {0.3, 0.5, 0.77, 0.95}) {
        // Written anew for every fraction, since a successful finish removes the part.
        test::write_file(rec / "cut.part.mp4", bytes.substr(0, static_cast<std::size_t>(bytes.size() * frac)));
        const fs::path final_path = pictures / "cut-final.mp4";
        test::write_file(final_path, "");
        ASSERT_TRUE(finalize_recording(rec / "cut.part.mp4", final_path)) << frac;
        // Fragmented files carry "moof" boxes and a plain MP4 has none, so their absence tells a
        // remux from a byte copy.
        EXPECT_EQ(test::read_file(final_path).find("moof"), std::string::npos) << frac << ": remuxed, not copied";
        EXPECT_GT(decoded_frames(final_path), 0) << frac;
        EXPECT_EQ(test::decode_errors(final_path), "") << frac;
    }
}

TEST_F(RecoveryTest, FailedCopyKeepsThePartAndLeavesNoFinalFile) {
    const fs::path final_path = pictures / "nowhere" / "y.mp4";  // its folder does not exist
    // The content rules out a remux and the missing folder rules out the copy, so both ways fail
    // and the part has to survive.
    test::write_file(rec / "y.part.mp4", "not a video");
    EXPECT_FALSE(finalize_recording(rec / "y.part.mp4", final_path));
    EXPECT_TRUE(fs::exists(rec / "y.part.mp4"));
    EXPECT_FALSE(fs::exists(final_path));
}

TEST_F(RecoveryTest, StoredVideoItemHasTheFilesSizeAndLength) {
    const fs::path part = rec / "s.part.mp4";
    test::make_recording(part, 60, false, 160, 120);
    auto final_path = output_file_path("", "mp4");
    ASSERT_TRUE(final_path) << final_path.error();
    ASSERT_TRUE(finalize_recording(part, *final_path));
    // 60 frames at 30 fps last 2000 ms. The stored length is the larger of the file's and the
    // caller's: 500 gives about 2000, and 9000 below gives 9000. The tolerance of 40 ms is a
    // little over one frame.
    auto item = store_video_item(*final_path, 500);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->kind, "video");
    EXPECT_EQ(item->w, 160);
    EXPECT_EQ(item->h, 120);
    EXPECT_NEAR(static_cast<double>(item->ms), 2000.0, 40.0);
    EXPECT_GT(item->size, 0);
    auto longer = store_video_item(*final_path, 9000);
    ASSERT_TRUE(longer);
    // Storing the same path again updates the existing item and adds no second one.
    EXPECT_EQ(longer->id, item->id);
    EXPECT_EQ(longer->ms, 9000);
}

TEST_F(RecoveryTest, KilledWriterLosesAtMostTheLastHalfSecond) {
    // A recording killed 3 s in, written the way the recording loop writes: one picture per
    // 30 fps slot, the sound 0.3 s behind the picture clock in pieces of 0.1 s.
    constexpr int kFrames = 91;
    const fs::path part = rec / "k.part.mp4";
    // The child reports over this pipe when all frames are written, so the kill comes at a known
    // point and not after a guessed delay.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The child leaves only through _exit or the kill, so it never runs the parent's test
        // teardown or exit handlers.
        auto w = open_sink_writer(part, 160, 120, 30, true, EncoderPath::Cpu);
        if (!w) ::_exit(2);
        // 9600 values are 4800 stereo samples, 0.1 s at 48 kHz.
        std::vector<std::int16_t> pcm(9600, 500);
        std::int64_t audio = 0;
        for (int i = 0; i < kFrames; ++i) {
            auto px = test::test_frame(160, 120, i);
            const std::int64_t t = i * w->frame_duration();
            if (!write_video_frame(*w, px.data(), 160 * 4, 160, 120, t)) ::_exit(3);
            // 3,000,000 ticks are the 0.3 s lag, and the rest is converted to samples. At the last
            // frame t is 29,999,970, which allows 129,599 samples, so 26 pieces or 2.6 s of sound
            // are written. In the first frames the limit is negative and nothing is sent.
            for (; audio + 4800 <= (t - 3'000'000) * 48'000 / 10'000'000; audio += 4800)
                if (!write_audio_samples(*w, pcm.data(), pcm.size(), audio)) ::_exit(4);
        }
        const char c = 'k';
        (void)::write(ready[1], &c, 1);
        for (;;) ::pause();  // killed here, mid-recording
    }
    ::close(ready[1]);
    char c = 0;
    // The parent has closed its own write end, so a child that failed early makes this read return
    // 0 instead of blocking for ever.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it is gone, and its file lock with it, before the scan
    // looks at the part.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto before = names_in(pictures);
    recover_recordings_in(rec, " recovered", nullptr);
    const auto rescued = new_names(before, names_in(pictures));
    ASSERT_EQ(rescued.size(), 1u);
    const fs::path saved = pictures / *rescued.begin();
    const int frames = decoded_frames(saved);
    // Fragments are cut every half second, not only at the key frames 2 s apart.
    EXPECT_GE(frames, 75) << "at least 2.5 s of the 3 s kept";
    // The upper limit shows that the rescue does not repeat frames.
    EXPECT_LE(frames, kFrames);
    auto reader = platform::open_video_reader(saved);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_GE((*reader)->duration_ms(), 2500u);
    EXPECT_EQ(test::decode_errors(saved), "");
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(take_recovered_count(), 1u);
}

// Probe files and finishing copies are removed only when nobody holds them; a locked one is
// in use by a recording that is being written or saved right now.
TEST_F(RecoveryTest, TheScanLeavesEveryLockedFileAlone) {
    test::write_file(rec / "old.part.probe.mp4", "probe");
    test::write_file(rec / "old.part.mp4.tmp", "half a finished copy");
    // These three owners live to the end of the test, so their locks are held during the whole
    // scan; the two "old" files have none.
    auto probe = create_locked_file(rec / "new.part.probe.mp4");
    auto copy = create_locked_file(rec / "new.part.mp4.tmp");
    auto part = create_locked_file(rec / "new.part.mp4");
    ASSERT_TRUE(probe && copy && part);
    recover_recordings_in(rec, " recovered", nullptr);
    EXPECT_EQ(names_in(rec), (std::set<std::string>{"new.part.probe.mp4", "new.part.mp4.tmp", "new.part.mp4"}));
    EXPECT_EQ(take_recovered_count(), 0u);
}

// The capture folder gets the finished video under a free name, on the same file system (a
// link) and on another one (a copy made unnamed first); rec keeps nothing.
TEST_F(RecoveryTest, FinishingGivesTheWholeVideoAFreeNameAndLeavesNothingBehind) {
    // On Linux /dev/shm is a tmpfs, normally apart from the temporary folder. Where it is missing
    // the path stays empty and the loop skips that round.
    const fs::path other_fs = fs::exists("/dev/shm") ? test::fresh_dir("/dev/shm/zav-capture") : fs::path();
    test::FakeFramework fw;
    for (const fs::path& dir : {pictures, other_fs}) {
        if (dir.empty()) continue;
        apply_settings(fw, Json{{"app", {{"dir", dir.string()}}}});
        const auto before = names_in(dir);
        std::string first;
        // Two saves in a row usually fall into the same second and so compete for one name.
        for (int i = 0; i < 2; ++i) {
            const fs::path part = rec / ("v" + std::to_string(i) + ".part.mp4");
            test::make_recording(part, 30, true, 160, 120);
            auto out = finish_into_capture_folder(part, " tag");
            ASSERT_TRUE(out) << out.error();
            EXPECT_EQ(out->parent_path(), dir);
            EXPECT_EQ(decoded_frames(*out), 30);
            // Dropping the 4 characters of ".mp4" leaves a prefix to compare. If the second save
            // falls into a later second the prefix differs, and its number is not checked.
            if (i == 0) first = out->filename().string();
            else if (out->filename().string().starts_with(first.substr(0, first.size() - 4)))
                EXPECT_TRUE(out->filename().string().ends_with(" tag (2).mp4")) << *out;  // same second
        }
        EXPECT_EQ(new_names(before, names_in(dir)).size(), 2u) << dir;
        EXPECT_TRUE(names_in(rec).empty()) << dir;
    }
    // The setting outlives the loop, so it must stop naming the other folder before that is
    // deleted.
    apply_settings(fw, Json{{"app", {{"dir", ""}}}});
    if (!other_fs.empty()) fs::remove_all(other_fs);
}

// A kill at any moment of a save leaves the capture folder with the whole video or without
// it, and the next start rescues what rec still holds: never an empty or cut file.
TEST_F(RecoveryTest, AKillDuringTheSaveLeavesNoEmptyOrCutFile) {
    const fs::path source = rec / "source.mp4";
    // Recorded once and copied for each delay. Its name lacks the ".part.mp4" ending, so the scan
    // leaves it in rec.
    test::make_recording(source, 240, true, 320, 240);
    // The delays run from an immediate kill to one that may come after the save has ended, to hit
    // different steps of it.
    for (int delay_ms : {0, 1, 3, 8, 15, 30, 60, 120}) {
        // Emptied in each round, so whatever is found later comes from this save or its rescue.
        for (const auto& name : names_in(pictures)) fs::remove(pictures / name);
        const fs::path part = rec / "k.part.mp4";
        fs::copy_file(source, part, fs::copy_options::overwrite_existing);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child does nothing but the save, and _exit keeps it from carrying on with the test.
        if (child == 0) ::_exit(finish_into_capture_folder(part, "") ? 0 : 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        auto check_all_whole = [&](const char* when) {
            for (const auto& name : names_in(pictures)) {
                EXPECT_FALSE(name.starts_with(".") || name.ends_with(".tmp")) << name << " " << when;
                EXPECT_EQ(decoded_frames(pictures / name), 240) << name << " " << when << " at " << delay_ms << " ms";
            }
        };
        check_all_whole("after the kill");
        // Must be read before the scan, which adds videos of its own.
        const bool saved = !names_in(pictures).empty();
        recover_recordings_in(rec, " recovered", nullptr);
        check_all_whole("after the next start");
        // Only a lower limit, because a kill after the video got its name but before the part was
        // removed may leave both, and the rescue may then add a second whole copy.
        EXPECT_GE(names_in(pictures).size(), 1u) << delay_ms;
        // The rescue finds the part only when the save had not finished.
        if (!saved) EXPECT_EQ(names_in(pictures).size(), 1u);
        EXPECT_EQ(names_in(rec), (std::set<std::string>{"source.mp4"})) << delay_ms;
        // Resets the count for the next round and for later cases.
        take_recovered_count();
    }
}

}  // namespace
}  // namespace zav

namespace zav {
namespace {

// The recording's folder deleted while it was written: the save reads the open file, and
// nothing of rec (a folder that is gone) shows in the outcome.
TEST_F(RecoveryTest, ASaveFinishesFromTheOpenFileWhenItsFolderIsGone) {
    const fs::path part = rec / "gone.part.mp4";
    test::make_recording(part, 45, true, 160, 120);
    // Opened before the folder is deleted: an unlinked file stays readable through a descriptor
    // that is already open.
    const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fs::remove_all(rec);
    const auto before = names_in(pictures);
    auto out = finish_into_capture_folder(part, "", fd);
    ::close(fd);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->parent_path(), pictures);
    EXPECT_EQ(decoded_frames(*out), 45);
    EXPECT_EQ(new_names(before, names_in(pictures)).size(), 1u);
    // Without the descriptor the name is all there is: the failure keeps the system's form.
    auto lost = finish_into_capture_folder(part, "");
    ASSERT_FALSE(lost);
    // The message may give the system's reason but must not show the path inside rec.
    EXPECT_EQ(lost.error().find(rec.string()), std::string::npos) << lost.error();
}

// A data disk without a byte to spare: the finished file is built in the capture folder, so the
// save and the rescue still deliver the whole video. Needs a tmpfs mount (root); skipped when
// mounting is not possible.
TEST_F(RecoveryTest, AFullDataDiskStillDeliversTheVideoToTheCaptureFolder) {
    const fs::path disk = test::fresh_dir("zav-full-disk");
    // A failed mount makes the command return non-zero, and the case is skipped before the guard
    // below exists.
    if (std::system(("mount -t tmpfs -o size=2m tmpfs " + test::shell_quote(disk.string()) + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // A guard object, so that the disk is also unmounted when an ASSERT returns early.
    struct Unmount {
        fs::path dir;
        ~Unmount() { (void)std::system(("umount " + test::shell_quote(dir.string())).c_str()); }
    } unmount{disk};
    const fs::path full_rec = disk / "rec";
    fs::create_directories(full_rec);
    // Both parts are written before the filler, while the disk still has room for them.
    test::make_recording(full_rec / "a.part.mp4", 30, true, 160, 120);
    test::make_recording(full_rec / "b.part.mp4", 30, true, 160, 120);
    {
        // Fill what is left.
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'x');
        // Ends when write fails because no space is left; a short write only leads to one more
        // try.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    const auto before = names_in(pictures);
    auto saved = finish_into_capture_folder(full_rec / "a.part.mp4", "");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(decoded_frames(*saved), 30);
    recover_recordings_in(full_rec, " recovered", nullptr);
    // The save already used up a.part.mp4, so the scan finds only b. That makes one rescue but two
    // new videos in the capture folder.
    EXPECT_EQ(take_recovered_count(), 1u);
    EXPECT_EQ(new_names(before, names_in(pictures)).size(), 2u);
    EXPECT_TRUE(names_in(full_rec).empty());
}

}  // namespace
}  // namespace zav
