// The audio layer on small generated files: exact positions on the offline clock,
// looping, pause and resume, volume, the fade-out slide, rate conversion, refusal of bad
// files, music read as it plays (the same frames as a whole decode, wherever it seeks),
// and the real-time clocks (SDL's dummy sound card, the silent clock, decoding ahead
// under load).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "audio_fixture.h"
#include "audio/decode.h"
#include "audio/mixer.h"
#include "audio/ogg_decoder.h"

namespace fs = std::filesystem;

namespace {

// A stereo ramp: frame f holds (f, -f) modulo the 16-bit range, so every frame shows
// exactly where it came from.
std::vector<int16_t> rampSamples(size_t frames) {
    std::vector<int16_t> samples(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        samples[2 * f] = static_cast<int16_t>(f % 30000);
        samples[2 * f + 1] = static_cast<int16_t>(-static_cast<int>(f % 30000));
    }
    return samples;
}

// The file with one byte changed: inside a page's body only the page checksum shows it.
std::vector<uint8_t> damagedAt(std::vector<uint8_t> bytes, size_t at) {
    bytes[at] ^= 0x5A;
    return bytes;
}

// Where each Ogg page starts, and the end of the file last.
std::vector<size_t> pageStarts(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> starts = fixture::oggPageStarts(bytes);
    starts.push_back(bytes.size());
    return starts;
}

// The file without the page that holds its middle byte; every other page is intact.
std::vector<uint8_t> withoutMiddlePage(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> starts = pageStarts(bytes);
    size_t page = 0;
    while (starts[page + 1] <= bytes.size() / 2) ++page;
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + starts[page]);
    out.insert(out.end(), bytes.begin() + starts[page + 1], bytes.end());
    return out;
}

// The whole file as the Ogg decoder this build plays with gives it (libvorbisfile, or
// stb_vorbis where the build picks the stb decoders), read straight from the decoder: the
// reference that the mixer's positions index. Empty when the decoder refuses the file.
std::vector<int16_t> decodeWithTheBuildsDecoder(const std::string& path) {
    std::vector<uint8_t> bytes = fixture::readBytes(path);
    audio::SoundFormat format{};
    audio::OggDecoder* decoder = audio::openOggDecoder(bytes.data(), bytes.size(), &format, nullptr);
    std::vector<int16_t> samples;
    if (!decoder) return samples;
    const long blockFrames = 4096;
    std::vector<int16_t> block(static_cast<size_t>(blockFrames * format.channels));
    long got;
    while ((got = audio::readOggFrames(decoder, block.data(), blockFrames)) > 0)
        samples.insert(samples.end(), block.begin(), block.begin() + got * format.channels);
    audio::closeOggDecoder(decoder);
    return samples;
}

class AudioLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixture::makeTempDir("audio");
        ASSERT_FALSE(dir.empty());
        audioSetOutput(AudioOutput::Offline);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    }
    void TearDown() override {
        BASS_Free();
        audioSetOutput(AudioOutput::Device);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(const char* name) const { return dir + "/" + name; }

    AudioHandle loadWav(const std::vector<int16_t>& samples, int channels, int rate, uint32_t flags) {
        EXPECT_TRUE(fixture::writeBytes(path("sound.wav"), fixture::wavBytes(samples, channels, rate)));
        sample = BASS_SampleLoad(false, path("sound.wav").c_str(), 0, 0, 1, flags);
        EXPECT_NE(sample, 0u);
        return BASS_SampleGetChannel(sample, true);
    }

    std::vector<int16_t> render(uint32_t frames) {
        std::vector<int16_t> mix(frames * 2);
        audioRenderOffline(frames, mix.data());
        return mix;
    }

    std::string dir;
    AudioHandle sample = 0;  // of the latest loadWav
};

TEST_F(AudioLayerTest, OggPositionIsAnExactIndexIntoTheDecodedMusicAndLoops) {
    const size_t frames = 12345;
    ASSERT_TRUE(fixture::writeOgg(path("music.ogg"), fixture::sineSamples(frames, 2, 44100, 440.0), 2, 44100));
    std::vector<int16_t> decoded = decodeWithTheBuildsDecoder(path("music.ogg"));
    ASSERT_EQ(decoded.size(), frames * 2);  // Vorbis keeps the exact length

    AudioHandle music = BASS_StreamCreateFile(false, path("music.ogg").c_str(), 0, 0, BASS_SAMPLE_LOOP);
    ASSERT_NE(music, 0u);
    EXPECT_EQ(BASS_ChannelGetPosition(music), 0u);
    render(100);  // not playing yet: the position stays
    EXPECT_EQ(BASS_ChannelGetPosition(music), 0u);

    ASSERT_TRUE(BASS_ChannelPlay(music, false));
    std::vector<int16_t> first = render(1000);
    EXPECT_EQ(BASS_ChannelGetPosition(music), 4000u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), decoded.begin()));

    std::vector<int16_t> rest = render(static_cast<uint32_t>(frames - 1000 + 77));
    EXPECT_EQ(BASS_ChannelGetPosition(music), 77u * 4);  // wrapped to the start
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + (frames - 1000) * 2, decoded.begin() + 2000));
    EXPECT_TRUE(std::equal(rest.end() - 77 * 2, rest.end(), decoded.begin()));
    EXPECT_EQ(BASS_ChannelIsActive(music), BASS_ACTIVE_PLAYING);
}

TEST_F(AudioLayerTest, StreamWithoutLoopStopsAtItsEnd) {
    ASSERT_TRUE(fixture::writeOgg(path("music.ogg"), fixture::sineSamples(5000, 2, 44100, 440.0), 2, 44100));
    AudioHandle music = BASS_StreamCreateFile(false, path("music.ogg").c_str(), 0, 0, 0);
    ASSERT_NE(music, 0u);
    BASS_ChannelPlay(music, false);
    std::vector<int16_t> mix = render(6000);
    EXPECT_EQ(BASS_ChannelGetPosition(music), 5000u * 4);
    EXPECT_EQ(BASS_ChannelIsActive(music), BASS_ACTIVE_STOPPED);
    EXPECT_TRUE(std::all_of(mix.begin() + 5000 * 2, mix.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(AudioLayerTest, PauseKeepsThePositionAndPlayResumesThere) {
    std::vector<int16_t> ramp = rampSamples(1000);
    AudioHandle channel = loadWav(ramp, 2, 44100, BASS_SAMPLE_LOOP);
    ASSERT_NE(channel, 0u);
    EXPECT_EQ(BASS_SampleGetChannel(sample, true), 0u) << "one playback at most";

    BASS_ChannelPlay(channel, false);
    render(100);
    ASSERT_TRUE(BASS_ChannelPause(channel));
    EXPECT_EQ(BASS_ChannelIsActive(channel), BASS_ACTIVE_PAUSED);
    std::vector<int16_t> paused = render(50);
    EXPECT_TRUE(std::all_of(paused.begin(), paused.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(BASS_ChannelGetPosition(channel), 100u * 4);

    BASS_ChannelPlay(channel, false);
    std::vector<int16_t> resumed = render(10);
    EXPECT_EQ(resumed[0], 100);
    EXPECT_EQ(resumed[1], -100);
    EXPECT_EQ(resumed[18], 109);
    EXPECT_EQ(BASS_ChannelGetPosition(channel), 110u * 4);

    BASS_ChannelPlay(channel, true);  // restart
    EXPECT_EQ(render(1)[0], 0);
}

TEST_F(AudioLayerTest, VolumeScalesTheSampleAndChannelsAreMixed) {
    std::vector<int16_t> ramp = rampSamples(1000);
    AudioHandle channel = loadWav(ramp, 2, 44100, BASS_SAMPLE_LOOP);
    ASSERT_TRUE(fixture::writeOgg(path("music.ogg"), fixture::sineSamples(3000, 2, 44100, 440.0), 2, 44100));
    std::vector<int16_t> music = decodeWithTheBuildsDecoder(path("music.ogg"));
    AudioHandle stream = BASS_StreamCreateFile(false, path("music.ogg").c_str(), 0, 0, BASS_SAMPLE_LOOP);

    ASSERT_TRUE(BASS_ChannelSetAttributes(channel, -1, 50, -101));
    int volume = -1;
    ASSERT_TRUE(BASS_ChannelGetAttributes(channel, nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 50);
    BASS_ChannelPlay(channel, false);
    BASS_ChannelPlay(stream, false);
    std::vector<int16_t> mix = render(1000);
    for (size_t i : {0u, 2u, 501u, 1001u, 1999u})
        EXPECT_EQ(mix[i], music[i] + ramp[i] / 2) << "sample " << i;
}

TEST_F(AudioLayerTest, SlideFadesToSilenceOver200MsThenStops) {
    std::vector<int16_t> loud(2000 * 2, 20000);
    AudioHandle channel = loadWav(loud, 2, 44100, BASS_SAMPLE_LOOP);
    BASS_ChannelPlay(channel, false);
    render(10);
    ASSERT_TRUE(BASS_ChannelSlideAttributes(channel, -1, -2, -101, 200));
    EXPECT_NE(BASS_ChannelIsSliding(channel), 0u);

    std::vector<int16_t> fade = render(8819);  // 200 ms is 8,820 frames
    EXPECT_NE(BASS_ChannelIsSliding(channel), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(channel), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(fade[0], 20000);
    EXPECT_NEAR(fade[2 * 4410], 10000, 5);
    EXPECT_LT(fade[2 * 8818], 10);
    for (size_t f = 1; f < 8819; ++f) ASSERT_LE(fade[2 * f], fade[2 * f - 2]) << f;

    render(1);
    EXPECT_EQ(BASS_ChannelIsSliding(channel), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(channel), BASS_ACTIVE_STOPPED);
    std::vector<int16_t> after = render(100);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(AudioLayerTest, OtherRatesAndChannelCountsAreConvertedToTheMixClock) {
    // Mono at 22,050 Hz: twice as many frames at 44,100, both sides equal, the original
    // samples on the even frames and the midpoints between them.
    std::vector<int16_t> mono(500);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(i * 40);
    AudioHandle channel = loadWav(mono, 1, 22050, BASS_SAMPLE_LOOP);
    BASS_ChannelPlay(channel, false);
    std::vector<int16_t> mix = render(998);
    EXPECT_EQ(BASS_ChannelGetPosition(channel), 998u * 4);
    for (size_t f = 0; f < 998; ++f) {
        ASSERT_EQ(mix[2 * f], mix[2 * f + 1]) << f;
        ASSERT_EQ(mix[2 * f], static_cast<int16_t>(f * 20)) << f;
    }
    render(2);
    EXPECT_EQ(BASS_ChannelGetPosition(channel), 0u) << "the converted sound loops after 1000 frames";

    // Ogg at 48,000 Hz: the length in mix frames is the length in time.
    ASSERT_TRUE(fixture::writeOgg(path("music48.ogg"), fixture::sineSamples(48000, 2, 48000, 300.0), 2, 48000));
    AudioHandle music = BASS_StreamCreateFile(false, path("music48.ogg").c_str(), 0, 0, BASS_SAMPLE_LOOP);
    ASSERT_NE(music, 0u);
    BASS_ChannelPlay(music, false);
    render(44099);
    EXPECT_EQ(BASS_ChannelGetPosition(music), 44099u * 4);
    render(1);
    EXPECT_EQ(BASS_ChannelGetPosition(music), 0u);
}

TEST_F(AudioLayerTest, SetPositionSeeksAndWrapsOnLoopingSounds) {
    std::vector<int16_t> ramp = rampSamples(1000);
    AudioHandle channel = loadWav(ramp, 2, 44100, BASS_SAMPLE_LOOP);
    ASSERT_TRUE(BASS_ChannelSetPosition(channel, 400 * 4 + 3));
    EXPECT_EQ(BASS_ChannelGetPosition(channel), 400u * 4);
    BASS_ChannelPlay(channel, false);
    EXPECT_EQ(render(1)[0], 400);
    ASSERT_TRUE(BASS_ChannelSetPosition(channel, 1250 * 4));
    EXPECT_EQ(BASS_ChannelGetPosition(channel), 250u * 4);
}

TEST_F(AudioLayerTest, BadFilesAreRefusedWithTheirCause) {
    ASSERT_TRUE(fixture::writeOgg(path("good.ogg"), fixture::sineSamples(20000, 2, 44100, 440.0), 2, 44100));
    std::vector<uint8_t> good = fixture::readBytes(path("good.ogg"));
    std::vector<int16_t> samples = rampSamples(100);
    std::vector<uint8_t> wav = fixture::wavBytes(samples, 2, 44100);
    // The good Ogg with its page checksums intact but the audio packets of the second
    // half overwritten: the pages still chain, the decoder meets a damaged stream.
    std::vector<uint8_t> scrambled = good;
    for (size_t i = scrambled.size() / 2; i < scrambled.size() / 2 + 64; ++i) scrambled[i] ^= 0x5A;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool asMusic;
        const char* cause;  // what audioLoadError must say
    };
    std::vector<Case> cases = {
        {"empty Ogg", {}, true, "the file is empty"},
        {"Ogg cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), true,
         "truncated"},
        {"Ogg missing its last byte", std::vector<uint8_t>(good.begin(), good.end() - 1), true, "truncated"},
        {"WAV given as music", wav, true, "not an Ogg Vorbis file"},
        {"Ogg with damaged audio pages", scrambled, true, "damaged"},
        // A few kilobytes claiming 1 Hz would become gigabytes of mix frames.
        {"Ogg at 999 Hz", fixture::withVorbisRate(good, 999), true, "unsupported format (2 channels at 999 Hz)"},
        {"Ogg at 384001 Hz", fixture::withVorbisRate(good, 384001), true,
         "unsupported format (2 channels at 384001 Hz)"},
        {"empty WAV", {}, false, "the file is empty"},
        {"Ogg given as sample", good, false, "not a RIFF WAVE file"},
        {"float WAV", fixture::wavBytes(samples, 2, 44100, 3, 32), false, "not PCM (format tag 3)"},
        {"8-bit WAV", fixture::wavBytes(samples, 2, 44100, 1, 8), false, "not 16-bit PCM (8 bits a sample)"},
        {"WAV with its data cut", std::vector<uint8_t>(wav.begin(), wav.end() - 10), false, "truncated"},
        {"WAV without data", std::vector<uint8_t>(wav.begin(), wav.begin() + 36), false, "no data chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixture::writeBytes(path("bad"), c.bytes));
        AudioHandle handle = c.asMusic ? BASS_StreamCreateFile(false, path("bad").c_str(), 0, 0, BASS_SAMPLE_LOOP)
                                      : BASS_SampleLoad(false, path("bad").c_str(), 0, 0, 1, BASS_SAMPLE_LOOP);
        EXPECT_EQ(handle, 0u);
        EXPECT_NE(std::string(audioLoadError()).find(c.cause), std::string::npos) << audioLoadError();
    }
    EXPECT_EQ(BASS_StreamCreateFile(false, path("missing.ogg").c_str(), 0, 0, 0), 0u);
    EXPECT_STREQ(audioLoadError(), "No such file or directory");
    EXPECT_EQ(BASS_SampleLoad(false, dir.c_str(), 0, 0, 1, 0), 0u);
    EXPECT_STREQ(audioLoadError(), "Is a directory");
    // The intact files load, and a success leaves no cause behind.
    AudioHandle music = BASS_StreamCreateFile(false, path("good.ogg").c_str(), 0, 0, 0);
    EXPECT_NE(music, 0u);
    EXPECT_STREQ(audioLoadError(), "");
    EXPECT_EQ(BASS_ChannelGetLength(music), 20000u * 4);
    EXPECT_EQ(BASS_ChannelGetLength(music + 100), ~static_cast<uint64_t>(0));
    ASSERT_TRUE(fixture::writeBytes(path("good.wav"), wav));
    EXPECT_NE(BASS_SampleLoad(false, path("good.wav").c_str(), 0, 0, 1, 0), 0u);
    EXPECT_STREQ(audioLoadError(), "");
}

// Music read as it plays gives frame for frame what a whole decode gives, read on in
// steps of any size or after a seek anywhere, for the native format and for one that is
// converted; frames past the end are silence.
TEST_F(AudioLayerTest, MusicReaderMatchesTheWholeDecodeWhereverItReads) {
    struct Format {
        const char* name;
        int channels;
        int rate;
        size_t frames;
    };
    const Format formats[] = {{"stereo 44.1 kHz", 2, 44100, 150000}, {"mono 32 kHz", 1, 32000, 70000}};
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        ASSERT_TRUE(fixture::writeOgg(path("music.ogg"),
                                      fixture::sineSamples(format.frames, format.channels, format.rate, 523.0),
                                      format.channels, format.rate));
        std::vector<int16_t> whole;
        ASSERT_TRUE(audio::decodeOggFile(path("music.ogg").c_str(), &whole));
        const uint32_t frames = static_cast<uint32_t>(whole.size() / 2);
        std::string reason;
        audio::MusicReader* reader = audio::openMusicReader(path("music.ogg").c_str(), &reason);
        ASSERT_NE(reader, nullptr) << reason;
        EXPECT_EQ(audio::musicReaderFrames(reader), frames);

        // Reads in a row, then seeks forward, backward, to the start, across the end.
        struct Read {
            uint32_t first, count;
        };
        const Read reads[] = {{0, 1}, {1, 1000}, {1001, 4096}, {5097, 3},   {90000, 2000},
                              {7000, 4096}, {11096, 17}, {0, 64}, {frames - 100, 100}, {frames - 10, 50},
                              {frames / 2 + 1, 777}, {frames + 5, 10}};
        for (const Read& read : reads) {
            SCOPED_TRACE(read.first);
            std::vector<int16_t> mix(2 * static_cast<size_t>(read.count), 1);
            EXPECT_TRUE(audio::readMusicFrames(reader, read.first, read.count, mix.data()));
            for (uint32_t f = 0; f < read.count; ++f) {
                uint64_t at = static_cast<uint64_t>(read.first) + f;
                int16_t wantLeft = at < frames ? whole[2 * at] : 0;
                int16_t wantRight = at < frames ? whole[2 * at + 1] : 0;
                ASSERT_EQ(mix[2 * f], wantLeft) << "frame " << at;
                ASSERT_EQ(mix[2 * f + 1], wantRight) << "frame " << at;
            }
        }
        audio::closeMusicReader(reader);
    }
}

// The whole-show capture depends on it: a seek, a loop back to the start and playing on
// through the mixer give the same sound as the whole decode.
TEST_F(AudioLayerTest, StreamSeeksAndLoopsWithTheSameFramesAsTheWholeDecode) {
    const uint32_t frames = 60000;
    ASSERT_TRUE(fixture::writeOgg(path("music.ogg"), fixture::sineSamples(frames, 2, 44100, 330.0), 2, 44100));
    std::vector<int16_t> whole = decodeWithTheBuildsDecoder(path("music.ogg"));
    ASSERT_EQ(whole.size(), 2u * frames);
    AudioHandle music = BASS_StreamCreateFile(false, path("music.ogg").c_str(), 0, 0, BASS_SAMPLE_LOOP);
    ASSERT_NE(music, 0u);
    ASSERT_TRUE(BASS_ChannelSetPosition(music, 45000u * 4));
    BASS_ChannelPlay(music, false);
    std::vector<int16_t> mix = render(frames);  // 15,000 frames to the end, then from the start
    EXPECT_TRUE(std::equal(mix.begin(), mix.begin() + 2 * 15000, whole.begin() + 2 * 45000));
    EXPECT_TRUE(std::equal(mix.begin() + 2 * 15000, mix.end(), whole.begin()));
    EXPECT_EQ(BASS_ChannelGetPosition(music), 45000u * 4);
}

TEST_F(AudioLayerTest, DamagedMusicIsRefusedAtOpeningWithItsReason) {
    ASSERT_TRUE(fixture::writeOgg(path("good.ogg"), fixture::sineSamples(44100 * 8, 2, 44100, 440.0), 2, 44100));
    std::vector<uint8_t> good = fixture::readBytes(path("good.ogg"));
    std::vector<size_t> starts = pageStarts(good);
    ASSERT_GE(starts.size(), 6u);
    const size_t last = starts[starts.size() - 2], secondLast = starts[starts.size() - 3];
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), "truncated"},
        {"damaged byte in the middle", damagedAt(good, good.size() / 2), "damaged"},
        {"damaged byte in the page before the last", damagedAt(good, (secondLast + last) / 2), "damaged"},
        {"page missing in the middle", withoutMiddlePage(good), "damaged"},
        {"not Ogg at all", std::vector<uint8_t>(5000, 'x'), "not an Ogg Vorbis file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixture::writeBytes(path("bad.ogg"), c.bytes));
        std::string reason;
        audio::MusicReader* reader = audio::openMusicReader(path("bad.ogg").c_str(), &reason);
        EXPECT_EQ(reader, nullptr);
        audio::closeMusicReader(reader);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST_F(AudioLayerTest, LayerIsOpenedOnceAndHandlesFailAfterFree) {
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0203u);
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << "already open";
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 0u) << "the offline clock has no update period";
    AudioHandle channel = loadWav(rampSamples(100), 2, 44100, 0);
    ASSERT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_ChannelPlay(channel, false));
    EXPECT_FALSE(BASS_ChannelPause(channel));
    EXPECT_EQ(BASS_ChannelGetPosition(channel), ~0ull);
    EXPECT_EQ(BASS_ChannelIsSliding(channel), 0u);
    EXPECT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << "a freed layer can be opened again";
}

// The real-time clocks: positions read from another thread, as the flicker thread does.
class RealTimeAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixture::makeTempDir("audio_rt");
        ASSERT_TRUE(fixture::writeOgg(dir + "/music.ogg", fixture::sineSamples(44100 * 2, 2, 44100, 440.0), 2, 44100));
    }
    void TearDown() override {
        BASS_Free();
        audioSetOutput(AudioOutput::Device);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Reads the position for `milliseconds` and checks it only grows.
    std::vector<uint64_t> watch(AudioHandle music, int milliseconds) {
        std::vector<uint64_t> seen;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            seen.push_back(BASS_ChannelGetPosition(music));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return seen;
    }
    std::string dir;
};

TEST_F(RealTimeAudioTest, SoundCardPositionIsMonotonicAndSmoothBetweenUpdates) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audioSetOutput(AudioOutput::Device);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    uint32_t period = BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD);
    EXPECT_EQ(period, 1024u * 1000u / 44100u);
    AudioHandle music = BASS_StreamCreateFile(false, (dir + "/music.ogg").c_str(), 0, 0, BASS_SAMPLE_LOOP);
    ASSERT_NE(music, 0u);
    BASS_ChannelPlay(music, false);
    std::vector<uint64_t> seen = watch(music, 400);
    ASSERT_GT(seen.size(), 10u);
    size_t offGrid = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
        ASSERT_GE(seen[i], seen[i - 1]) << "at read " << i;
        ASSERT_EQ(seen[i] % 4, 0u);
        offGrid += (seen[i] / 4) % 1024 != 0;
    }
    EXPECT_GT(seen.back(), 0u) << "the music plays";
    // Between the card's updates the position moves with the clock, not in 1024-frame steps.
    EXPECT_GT(offGrid, seen.size() / 2);
}

// On the sound card the worker stays ahead of the mixer even when every core is busy:
// the mixer never has to decode the music itself while it plays on.
TEST_F(RealTimeAudioTest, MusicIsDecodedAheadOfTheSoundCardUnderLoad) {
    ASSERT_TRUE(fixture::writeOgg(dir + "/long.ogg", fixture::sineSamples(44100 * 6, 2, 44100, 440.0), 2, 44100));
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audioSetOutput(AudioOutput::Device);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    AudioHandle music = BASS_StreamCreateFile(false, (dir + "/long.ogg").c_str(), 0, 0, 0);
    ASSERT_NE(music, 0u);

    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    unsigned threads = std::max(4u, 2 * std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i)
        load.emplace_back([&busy] {
            volatile uint64_t spin = 0;
            while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    BASS_ChannelPlay(music, false);
    std::vector<uint64_t> seen = watch(music, 3000);
    busy = false;
    for (std::thread& t : load) t.join();

    ASSERT_FALSE(seen.empty());
    EXPECT_GT(seen.back(), 44100u * 4) << "more than a second of music was played";
    EXPECT_EQ(audioMusicStalls(music), 0u);
}

TEST_F(RealTimeAudioTest, SilentClockRunsInRealTimeWithoutADevice) {
    audioSetOutput(AudioOutput::Silent);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 0u);
    AudioHandle music = BASS_StreamCreateFile(false, (dir + "/music.ogg").c_str(), 0, 0, BASS_SAMPLE_LOOP);
    BASS_ChannelPlay(music, false);
    std::vector<uint64_t> seen = watch(music, 100);
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_GE(seen[i], seen[i - 1]);
    EXPECT_GT(seen.back(), 0u);
    // A slide finishes on the same clock.
    ASSERT_TRUE(BASS_ChannelSlideAttributes(music, -1, -2, -101, 50));
    auto start = std::chrono::steady_clock::now();
    while (BASS_ChannelIsSliding(music) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(BASS_ChannelIsSliding(music), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(music), BASS_ACTIVE_STOPPED);
}

}  // namespace
