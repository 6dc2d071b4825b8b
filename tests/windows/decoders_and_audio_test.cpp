// The Windows build's decoders and its audio layer on the offline clock, against what the
// build host makes: PNG pictures written by our own encoder and decoded back, the music's
// samples against the host's libvorbisfile decoding (sox, no dither), and the refusal of
// damaged files.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/assets.h"
#include "audio/mixer.h"
#include "capture/capture_png.h"
#include "windows_test_support.h"

namespace {

// ---- PNG ----------------------------------------------------------------------------------

std::vector<uint8_t> encodeRgb(const std::vector<uint8_t>& rgb, int width, int height) {
    PngEncoder* encoder = createPngEncoder(width, height, CAPTURE_PNG_SETTINGS);
    // The source rows are tightly packed, so the stride is width * 3 bytes with no padding, even
    // for odd widths such as 17 (51 bytes).
    PngBytes png = encodePng(encoder, PngSource{rgb.data(), width * 3, 3, width, height});
    // The bytes are copied out before the encoder is destroyed, so the result does not depend on
    // who owns png.data.
    std::vector<uint8_t> bytes(png.data, png.data + png.size);
    destroyPngEncoder(encoder);
    return bytes;
}

// Fills a picture that is the same on every run for a given seed. Every seventh byte is noise from
// the top bits of a wrapping 32-bit generator; the others hold the pixel's index modulo 251, equal
// in all three channels. As 7 and 3 share no factor, the noise moves through the channels: byte 0
// is channel 0 of pixel 0, byte 7 channel 1 of pixel 2, byte 14 channel 2 of pixel 4.
std::vector<uint8_t> patternRgb(int width, int height, uint32_t seed) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t state = seed;
    for (size_t i = 0; i < rgb.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        rgb[i] = i % 7 == 0 ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>(i / 3 % 251);
    }
    return rgb;
}

// Pictures of odd and even sizes come back with the same colours, rows bottom-up and
// alpha 0 (a true-colour picture without alpha).
TEST(WindowsPng, EncodedPicturesDecodeBackBottomUp) {
    struct Size { int width, height; };
    for (Size size : {Size{1, 1}, Size{3, 2}, Size{17, 5}, Size{64, 64}, Size{255, 3}}) {
        std::vector<uint8_t> rgb = patternRgb(size.width, size.height, size.width * 31u + size.height);
        std::vector<uint8_t> png = encodeRgb(rgb, size.width, size.height);
        DecodedPicture picture = DecodePngBytes(png.data(), png.size());
        // These checks end the test at once, because the loops below index the decoded pixels by
        // the expected size.
        ASSERT_NE(picture.pixels, nullptr) << size.width << "x" << size.height;
        ASSERT_EQ(picture.width, size.width);
        ASSERT_EQ(picture.height, size.height);
        // Mismatches are counted and checked once, so a badly decoded picture gives one failure
        // instead of one for each pixel.
        int wrong = 0;
        for (int y = 0; y < size.height; ++y) {
            // Row y of the source is compared with decoded row height - 1 - y, at four bytes a
            // pixel. For the 3x2 picture, source row 0 is found at byte 12 of the decoded pixels.
            const uint8_t* row = picture.pixels + static_cast<size_t>(size.height - 1 - y) * size.width * 4;
            const uint8_t* expected = rgb.data() + static_cast<size_t>(y) * size.width * 3;
            for (int x = 0; x < size.width; ++x) {
                bool same = row[4 * x] == expected[3 * x] && row[4 * x + 1] == expected[3 * x + 1] &&
                            row[4 * x + 2] == expected[3 * x + 2] && row[4 * x + 3] == 0;
                if (!same) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << size.width << "x" << size.height;
        FreePicture(picture);
    }
}

// Every picture of the data folder decodes to the size its header states.
TEST(WindowsPng, EveryDataPictureDecodes) {
    std::vector<std::string> names = {"precalc.png", "szoveg.png", "csillagok.png", "redvrelkman.png"};
    for (int i = 0; i < 4; ++i) names.push_back("csikos" + std::to_string(i) + ".png");
    for (int i = 0; i < 6; ++i) names.push_back("kavics" + std::to_string(i) + ".png");
    for (int i = 0; i < NOISE_TEXTURE_COUNT; ++i) {
        char name[16];
        NoiseFileName(i, name);
        names.push_back(name);
    }
    for (const std::string& name : names) {
        std::vector<uint8_t> bytes = readWholeFile(runDirectory() + "data\\" + name);
        // A PNG states its width in bytes 16 to 19 and its height in bytes 20 to 23, so this check
        // keeps both header reads below within the file.
        ASSERT_GT(bytes.size(), 24u) << name;
        // PNG numbers are stored highest byte first: 00 00 01 40 reads as 320.
        auto be32 = [&](size_t at) {
            return static_cast<int>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
        };
        DecodedPicture picture = DecodePngBytes(bytes.data(), bytes.size());
        ASSERT_NE(picture.pixels, nullptr) << name;
        EXPECT_EQ(picture.width, be32(16)) << name;
        EXPECT_EQ(picture.height, be32(20)) << name;
        FreePicture(picture);
    }
}

// Each case damages its own copy of one valid 40x30 picture, so the damage is what sets it apart
// from a picture that decodes.
TEST(WindowsPng, DamagedPicturesGiveAnEmptyPicture) {
    std::vector<uint8_t> good = encodeRgb(patternRgb(40, 30, 7), 40, 30);
    struct Damage { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Damage> damages;
    damages.push_back({"empty", {}});
    damages.push_back({"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)});
    // Twenty bytes end just after the width, before the height.
    damages.push_back({"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
    damages.push_back({"cut inside the pixels", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
    std::vector<uint8_t> signature = good;
    signature[1] = 'Q';
    damages.push_back({"wrong signature", signature});
    std::vector<uint8_t> zeroWidth = good;
    // Only the four width bytes change and the header's checksum stays as it was, so the case
    // passes whichever of the two makes the decoder refuse.
    std::memset(zeroWidth.data() + 16, 0, 4);
    damages.push_back({"zero width", zeroWidth});
    for (const Damage& damage : damages) {
        // For the empty case data() may be null, with a size of 0.
        DecodedPicture picture = DecodePngBytes(damage.bytes.data(), damage.bytes.size());
        EXPECT_EQ(picture.pixels, nullptr) << damage.what;
        EXPECT_EQ(picture.width, 0) << damage.what;
        FreePicture(picture);
    }
}

// ---- Music and sound through the audio layer's offline clock ----------------------------------

struct ReferenceSound {
    std::vector<int16_t> samples;  // interleaved stereo
    size_t frames() const { return samples.size() / 2; }
};

// The 16-bit stereo samples of a canonical WAV file (the data chunk found by its id).
ReferenceSound readWav(const std::string& path) {
    ReferenceSound sound;
    std::vector<uint8_t> bytes = readWholeFile(path);
    // The first chunk follows the 12 bytes of "RIFF", the file size and "WAVE".
    size_t at = 12;
    // Stops when no whole chunk header is left. A file that is missing or has no data chunk thus
    // gives an empty sound, which the callers rule out by checking frames().
    while (at + 8 <= bytes.size()) {
        uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t(bytes[at + 7]) << 24;
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // A stated size larger than what the file holds is cut to the bytes present, so the
            // copy stays inside the buffer.
            size = static_cast<uint32_t>(std::min<size_t>(size, bytes.size() - at - 8));
            sound.samples.resize(size / 2);
            std::memcpy(sound.samples.data(), &bytes[at + 8], sound.samples.size() * 2);
            break;
        }
        // Chunks are padded to an even length: one of 5 bytes at offset 12 puts the next at 12 + 8
        // + 5 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    return sound;
}

// Opens the layer on the offline clock for one test and closes it after.
struct OfflineLayer : testing::Test {
    void SetUp() override {
        // The output is chosen before BASS_Init, as in the device test, which selects its own
        // output in the same way.
        audioSetOutput(AudioOutput::Offline);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    }
    void TearDown() override { BASS_Free(); }

    // Advances the offline clock by the given frames and returns what was mixed, two samples a
    // frame. Successive calls continue where the last one stopped.
    static std::vector<int16_t> render(uint32_t frames) {
        std::vector<int16_t> mix(2 * static_cast<size_t>(frames));
        audioRenderOffline(frames, mix.data());
        return mix;
    }
};

struct Difference {
    int largest = 0;
    size_t count = 0;
};
// Both arrays must hold at least the given number of samples. The subtraction is done in int, so
// even -32768 against 32767 gives 65535 without overflow.
Difference compare(const int16_t* a, const int16_t* b, size_t samples) {
    Difference d;
    for (size_t i = 0; i < samples; ++i) {
        int delta = std::abs(a[i] - b[i]);
        d.largest = std::max(d.largest, delta);
        if (delta) ++d.count;
    }
    return d;
}

// The decoder here is not the host's; the samples may differ by rounding alone (1 LSB).
TEST_F(OfflineLayer, MusicMatchesTheHostDecodingFromTheStartAndAfterSeeks) {
    ReferenceSound reference = readWav(referenceDirectory() + "zene_start.wav");
    // The span that reaches furthest ends at frame 44100 * 4 + 44100 = 220500, which is five
    // seconds.
    ASSERT_GT(reference.frames(), 44100u * 5) << "reference missing: " << referenceDirectory();
    std::string music = runDirectory() + "zene.ogg";
    AudioHandle stream = BASS_StreamCreateFile(false, music.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u) << audioLoadError();
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));

    struct Span { uint32_t firstFrame, frames; };
    // From the start, then seeks forwards and backwards, one to an odd frame.
    for (Span span : {Span{0, 44100 * 2}, Span{150001, 30000}, Span{44100 * 4, 44100}, Span{777, 5000}}) {
        // The first span is rendered without a seek, so it also covers playback straight after
        // BASS_ChannelPlay.
        if (span.firstFrame != 0) {
            // Positions are in bytes, four to a 16-bit stereo frame: frame 150001 is byte 600004.
            // Widening comes before the multiplication.
            ASSERT_TRUE(BASS_ChannelSetPosition(stream, uint64_t{span.firstFrame} * 4));
        }
        // Checked before rendering, so a seek that lands on a nearby frame is told apart from
        // wrong decoding.
        ASSERT_EQ(BASS_ChannelGetPosition(stream), uint64_t{span.firstFrame} * 4);
        std::vector<int16_t> mix = render(span.frames);
        ASSERT_LE(span.firstFrame + span.frames, reference.frames());
        Difference d = compare(mix.data(), reference.samples.data() + 2 * size_t{span.firstFrame}, mix.size());
        EXPECT_LE(d.largest, 1) << "from frame " << span.firstFrame << ": " << d.count << " samples differ";
        EXPECT_EQ(BASS_ChannelGetPosition(stream), uint64_t{span.firstFrame + span.frames} * 4);
    }
}

// A WAV sample plays its own frames unchanged, looping.
TEST_F(OfflineLayer, LoopingSamplePlaysTheWavFramesExactly) {
    std::string path = runDirectory() + "data\\neon.wav";
    std::vector<uint8_t> header = readWholeFile(path);
    ASSERT_GT(header.size(), 44u);
    // Reads the format fields at their canonical offsets: channels at 22, sample rate from 24 with
    // the low byte first (0xAC44 is 44100), bits per sample at 34.
    bool stereo44k16 = header[22] == 2 && header[24] == 0x44 && header[25] == 0xAC && header[34] == 16;
    if (!stereo44k16) GTEST_SKIP() << "neon.wav is not 16-bit stereo at 44,100 Hz; the layer converts it";
    ReferenceSound wav = readWav(path);
    // With no frames, the loop that builds the expected samples would insert nothing and never
    // end.
    ASSERT_GT(wav.frames(), 0u);
    AudioHandle sample = BASS_SampleLoad(false, path.c_str(), 0, 0, 1, BASS_SAMPLE_LOOP);
    ASSERT_NE(sample, 0u) << audioLoadError();
    AudioHandle channel = BASS_SampleGetChannel(sample, false);
    ASSERT_NE(channel, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(channel, false));
    // For 1000 frames this renders 1503, so the mix crosses the loop point once and stops partway
    // through the second pass.
    size_t total = wav.frames() + wav.frames() / 2 + 3;  // into the second pass of the loop
    std::vector<int16_t> mix = render(static_cast<uint32_t>(total));
    std::vector<int16_t> expected;
    while (expected.size() < mix.size()) expected.insert(expected.end(), wav.samples.begin(), wav.samples.end());
    // Only mix.size() samples are compared, as expected is built from whole passes and may be
    // longer.
    Difference d = compare(mix.data(), expected.data(), mix.size());
    EXPECT_EQ(d.largest, 0) << d.count << " samples differ";
}

// The refusal must come from BASS_StreamCreateFile itself, before anything is played. Two of the
// cases leave the first half of the file intact, so reading its start alone cannot reveal them.
TEST_F(OfflineLayer, DamagedMusicIsRefusedWithItsCause) {
    std::vector<uint8_t> music = readWholeFile(runDirectory() + "zene.ogg");
    ASSERT_GT(music.size(), 10000u);
    std::string folder = makeTemporaryFolder("vornikel_ogg");
    ASSERT_FALSE(folder.empty());
    struct Damage { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Damage> damages;
    damages.push_back({"empty", {}});
    damages.push_back({"cut in half", std::vector<uint8_t>(music.begin(), music.begin() + music.size() / 2)});
    std::vector<uint8_t> flipped = music;
    flipped[music.size() / 2] ^= 0x40;  // a page whose checksum no longer fits
    damages.push_back({"one byte changed", flipped});
    std::vector<uint8_t> capture = music;
    // Overwrites the "OggS" mark that starts an Ogg page.
    std::memcpy(capture.data(), "RIFF", 4);
    damages.push_back({"not an Ogg file", capture});
    for (size_t i = 0; i < damages.size(); ++i) {
        std::string path = folder + "damaged" + std::to_string(i) + ".ogg";
        ASSERT_TRUE(writeWholeFile(path, damages[i].bytes));
        AudioHandle stream = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
        EXPECT_EQ(stream, 0u) << damages[i].what;
        EXPECT_STRNE(audioLoadError(), "") << damages[i].what;
    }
}

}  // namespace
