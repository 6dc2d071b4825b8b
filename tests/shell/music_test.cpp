// The beat clock, the flicker table and the flicker logic (on the offline audio layer,
// whose channel state shows every play, pause and volume call), and StartAudio's results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../audio/audio_fixture.h"
#include "audio/mixer.h"
#include "shell/aligned.h"
#include "shell/music.h"

namespace fs = std::filesystem;

namespace {

// Tests of the block table in this program may leave `used` at its limit with every
// slot free again; a process starts with an empty table, so trailing free slots are
// dropped here before the flicker table takes its block.
void roomInAlignedTable() {
    AlignedBlockTableRecord& table = AlignedBlockTable;
    while (table.used > 0 && !table.rawBlocks[table.used - 1]) --table.used;
}

void fillRandomTableOnce() {
    roomInAlignedTable();
    if (!RandomTable) {
        ASSERT_TRUE(FillRandomTable());
    }
}

TEST(BeatClock, PositionConvertsAt138BeatsPerMinuteWithTheOffsetAdded) {
    const int32_t saved = BeatOffset;
    BeatOffset = 2205;  // half of a 100 ms update period
    EXPECT_FLOAT_EQ(BeatFromPosition(0), 0.115f);
    // 60 s of 44.1 kHz stereo (4 bytes a frame) is 138 beats.
    BeatOffset = 0;
    EXPECT_FLOAT_EQ(BeatFromPosition(44100ull * 60 * 4), 138.0f);
    EXPECT_FLOAT_EQ(BeatFromPosition(44100ull * 4 * 3 + 3), 6.9f) << "bytes within a frame do not count";
    // The frame count is cut to 32 bits and read as signed after the offset is added.
    BeatOffset = -10;
    EXPECT_LT(BeatFromPosition(0), 0.0f);
    BeatOffset = 0;
    EXPECT_FLOAT_EQ(BeatFromPosition((1ull << 34) + 400), 100 * BEATS_PER_FRAME);
    // MusicFrameOfBeat is the inverse, the offset taken off.
    BeatOffset = 2205;
    EXPECT_EQ(MusicFrameOfBeat(0.115), 0u);
    EXPECT_EQ(MusicFrameOfBeat(138.0), 44100u * 60 - 2205);
    EXPECT_FLOAT_EQ(BeatFromPosition(uint64_t{MusicFrameOfBeat(200.0)} * 4), 200.0f);
    BeatOffset = saved;
}

TEST(FlickerTrack, TableFromTheRandomTable) {
    fillRandomTableOnce();
    FlickerTrackRecord* track = createFlickerTrack();
    ASSERT_NE(track, nullptr);
    ASSERT_NE(track->times, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(track->times) % 32, 0u);
    EXPECT_EQ(track->times[0], 0.0f);
    EXPECT_FLOAT_EQ(track->times[1], 0.12016896f);
    EXPECT_FLOAT_EQ(track->times[2], 0.76470447f);
    EXPECT_EQ(track->wraps, 0);
    // 62 switch times below beat 80 (16 track units), the last at index 61.
    int below = 0;
    for (int j = 0; j < FLICKER_TRACK_SIZE; ++j) {
        if (j > 0) {
            ASSERT_GE(track->times[j], track->times[j - 1]);
        }
        below += track->times[j] < 16.0f;
    }
    EXPECT_EQ(below, 62);
    EXPECT_LT(track->times[61], 16.0f);
    EXPECT_GE(track->times[62], 16.0f);
    EXPECT_EQ(track->period, track->times[4095] + 0.75f * RandomTable[5206]);
    EXPECT_GT(track->period * 5.0f, 400.0f) << "no wrap during the show";
    FreeAligned(track->times);
    delete track;
}

// The flicker logic against the offline audio layer with a real looping sample.
class FlickerStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        fillRandomTableOnce();
        dir = fixture::makeTempDir("flicker");
        std::vector<int16_t> buzz = fixture::sineSamples(441, 2, 44100, 1000.0);
        ASSERT_TRUE(fixture::writeBytes(dir + "/neon.wav", fixture::wavBytes(buzz, 2, 44100)));
        audioSetOutput(AudioOutput::Offline);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        AudioHandle sample = BASS_SampleLoad(false, (dir + "/neon.wav").c_str(), 0, 0, 1, BASS_SAMPLE_LOOP);
        FlickerChannel = BASS_SampleGetChannel(sample, true);
        ASSERT_NE(FlickerChannel, 0u);
        FlickerTrack = createFlickerTrack();
        FlickerIndex = 0;
        FlickerOn = false;
    }
    void TearDown() override {
        BASS_Free();
        audioSetOutput(AudioOutput::Device);
        FreeAligned(FlickerTrack->times);
        delete FlickerTrack;
        FlickerTrack = nullptr;
        FlickerChannel = 0;
        FlickerIndex = 0;
        FlickerOn = false;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    int volume() {
        int v = -1;
        BASS_ChannelGetAttributes(FlickerChannel, nullptr, &v, nullptr);
        return v;
    }
    std::string dir;
};

TEST_F(FlickerStepTest, SwitchesBySwitchTimesAndFadesOverTheFirst80Beats) {
    struct Step {
        float beat;
        bool on;
        uint32_t active;  // the channel's state after the step
        int volume;       // -1: not checked
    };
    const Step steps[] = {
        {0.0f, false, BASS_ACTIVE_STOPPED, -1},    // t = 0 = times[0]: index 0, off
        {0.01f, true, BASS_ACTIVE_PLAYING, 99},    // (1 - 0.000125) * 100 truncated
        {0.3f, true, BASS_ACTIVE_PLAYING, 99},
        {0.6f, true, BASS_ACTIVE_PLAYING, 99},
        {0.601f, false, BASS_ACTIVE_PAUSED, -1},   // past times[1] * 5 = 0.6008
        {3.82f, false, BASS_ACTIVE_PAUSED, -1},
        {3.824f, true, BASS_ACTIVE_PLAYING, 95},   // past times[2] * 5 = 3.8235
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.beat);
        flickerStep(s.beat);
        EXPECT_EQ(FlickerOn, s.on);
        EXPECT_EQ(BASS_ChannelIsActive(FlickerChannel), s.active);
        if (s.volume >= 0) {
            EXPECT_EQ(volume(), s.volume);
        }
    }
    EXPECT_EQ(FlickerIndex, 3);
}

TEST_F(FlickerStepTest, TicksAroundBeat40PlayAtAboutHalfVolumeAndBeat80OnIsSilent) {
    // Beat 40 itself lies between two ticks (39.245 .. 41.333 is an off interval); the
    // ticks on either side play at the falling volume, half at beat 40.
    struct Step {
        float beat;
        bool on;
        int volume;
    };
    const Step steps[] = {{39.0f, true, 51}, {40.0f, false, -1}, {41.4f, true, 48}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.beat);
        flickerStep(s.beat);
        EXPECT_EQ(FlickerOn, s.on);
        EXPECT_EQ(FlickerIndex % 2, s.on ? 1 : 0);
        EXPECT_EQ(BASS_ChannelIsActive(FlickerChannel), s.on ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_PAUSED);
        if (s.on) {
            EXPECT_EQ(volume(), s.volume);
        }
    }

    // From beat 80 the sound is paused and stays off, whatever the index.
    for (float beat : {80.0f, 81.0f, 150.0f, 399.0f}) {
        flickerStep(beat);
        EXPECT_FALSE(FlickerOn) << beat;
        EXPECT_EQ(BASS_ChannelIsActive(FlickerChannel), BASS_ACTIVE_PAUSED) << beat;
    }
    EXPECT_EQ(FlickerTrack->wraps, 0);
}

TEST_F(FlickerStepTest, IndexNeverMovesBack) {
    flickerStep(50.0f);
    const int index = FlickerIndex;
    EXPECT_GT(index, 0);
    flickerStep(10.0f);  // an earlier beat (a seek back) leaves the index where it was
    EXPECT_EQ(FlickerIndex, index);
    flickerStep(0.0f);
    EXPECT_EQ(FlickerIndex, index);
}

// StartAudio in a working directory of its own.
class StartAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixture::makeTempDir("start");
        fs::create_directories(dir + "/data");
        ASSERT_TRUE(fixture::writeOgg(dir + "/zene.ogg", fixture::sineSamples(4410, 2, 44100, 440.0), 2, 44100));
        ASSERT_TRUE(fixture::writeBytes(dir + "/data/neon.wav",
                                        fixture::wavBytes(fixture::sineSamples(441, 1, 44100, 900.0), 1, 44100)));
        saved = fs::current_path();
        fs::current_path(dir);
        MusicStream = static_cast<AudioHandle>(-1);
        FlickerChannel = 0;
        BeatOffset = 0;
    }
    void TearDown() override {
        BASS_Free();
        audioSetOutput(AudioOutput::Device);
        unsetenv("SDL_AUDIODRIVER");
        fs::current_path(saved);
        std::error_code ec;
        fs::remove_all(dir, ec);
        MusicStream = static_cast<AudioHandle>(-1);
        FlickerChannel = 0;
        BeatOffset = 0;
    }
    std::string dir;
    fs::path saved;
};

const char* const INPUT_ERROR = "Some error occured - probably with the input file :)";

// The message box keeps one text for every bad sound file; one line on stderr says which
// file failed and why.
TEST_F(StartAudioTest, BadFilesGiveTheInputMessageAndALineNamingTheFileAndCause) {
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;  // empty: the file is removed
        const char* line;
    };
    const std::vector<uint8_t> eightBit = fixture::wavBytes(std::vector<int16_t>(100, 0), 1, 44100, 1, 8);
    const Case cases[] = {
        {"zene.ogg", {}, "vornikel: zene.ogg: No such file or directory\n"},
        {"data/neon.wav", {}, "vornikel: data/neon.wav: No such file or directory\n"},
        {"zene.ogg", {'R', 'I', 'F', 'F'}, "vornikel: zene.ogg: not an Ogg Vorbis file\n"},
        {"data/neon.wav", eightBit, "vornikel: data/neon.wav: not 16-bit PCM (8 bits a sample)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fs::path kept = fs::path(dir) / "kept";
        fs::rename(c.file, kept);
        if (!c.bytes.empty()) {
            ASSERT_TRUE(fixture::writeBytes(c.file, c.bytes));
        }
        audioSetOutput(AudioOutput::Offline);
        testing::internal::CaptureStderr();
        const char* message = StartAudio();
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, INPUT_ERROR);
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(MusicStream, static_cast<AudioHandle>(-1)) << "set only on success";
        BASS_Free();
        fs::remove(c.file);
        fs::rename(kept, c.file);
    }
}

// Looping music that ends before the run's last beat would wrap the beat: refused, with
// its length in beats. The fixture's music is 4410 frames long (0.23 beats).
TEST_F(StartAudioTest, MusicShorterThanTheRunIsRefusedWithItsLength) {
    audioSetOutput(AudioOutput::Offline);
    ASSERT_EQ(StartAudio(), nullptr);
    const double framesBeat = BEATS_PER_FRAME;
    struct Case {
        double lastBeat;
        bool refused;
    };
    const Case cases[] = {
        {4410 * framesBeat, false},  // the capture's audio ends with the music's last frame
        {4410.4 * framesBeat, false},
        {4410.6 * framesBeat, true},  // rounds to a frame the music does not have
        {1.0, true},
        {SHOW_MUSIC_BEATS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastBeat);
        testing::internal::CaptureStderr();
        const char* message = CheckMusicLength(c.lastBeat);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.refused) {
            EXPECT_STREQ(message, INPUT_ERROR);
            EXPECT_NE(err.find("vornikel: zene.ogg: the music lasts 0.23 beats, this run needs"), std::string::npos)
                << err;
        } else {
            EXPECT_EQ(message, nullptr);
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(StartAudioTest, OpensTheMusicAndTheFlickerChannelWithHalfAnUpdateAsOffset) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audioSetOutput(AudioOutput::Device);
    ASSERT_EQ(StartAudio(), nullptr);
    EXPECT_NE(MusicStream, static_cast<AudioHandle>(-1));
    EXPECT_NE(MusicStream, 0u);
    EXPECT_NE(FlickerChannel, 0u);
    // A 1024-frame update is 23 ms: 23 * 44.1 / 2 = 507 frames.
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 23u);
    EXPECT_EQ(BeatOffset, 507);
    EXPECT_EQ(BASS_ChannelGetPosition(MusicStream), 0u);
    // Before the music plays, the clock reads the offset alone.
    BeatOffset = 2205;
    EXPECT_FLOAT_EQ(BeatTime(), 0.115f);
}

TEST_F(StartAudioTest, NoDeviceGivesTheDeviceMessage) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    audioSetOutput(AudioOutput::Device);
    const char* message = StartAudio();
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "Can't initialize device");
}

}  // namespace

// Where the flicker is stepped as its sound is mixed, ahead of what is heard, a frame
// shows the newest switch at or before its own beat, never one still to be heard.
TEST(FlickerShown, AFrameShowsTheNewestSwitchNotPastItsBeat) {
    FlickerShownRing ring;
    // Steps of one block mixed ahead: on at 1.0, off at 1.5, on at 2.0.
    keepFlickerSwitch(&ring, 1.0f, true);
    keepFlickerSwitch(&ring, 1.5f, false);
    keepFlickerSwitch(&ring, 2.0f, true);
    struct Frame {
        float beat;
        bool shown;
    };
    const Frame frames[] = {
        {0.5f, false},  // before every kept switch: what was shown before
        {1.0f, true},   // a switch at the frame's own beat is heard
        {1.49f, true},
        {1.7f, false},
        {1.7f, false},  // asked twice in one frame
        {5.0f, true},   // past every kept switch: the newest
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.beat);
        EXPECT_EQ(flickerShownAt(&ring, f.beat), f.shown);
    }
    EXPECT_EQ(ring.count, 0);

    // A ring overrun by steps drops its oldest switches, which count as shown.
    FlickerShownRing full;
    for (int i = 0; i < FlickerShownRing::SIZE + 3; ++i) keepFlickerSwitch(&full, 10.0f + i, i % 2 == 0);
    EXPECT_EQ(full.count, FlickerShownRing::SIZE);
    EXPECT_TRUE(flickerShownAt(&full, 0.0f));    // switch 2 (on at 12.0) was dropped last
    EXPECT_FALSE(flickerShownAt(&full, 13.0f));  // switch 3, the oldest kept: off
}
