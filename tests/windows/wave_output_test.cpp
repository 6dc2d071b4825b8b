// The waveOut output on a real device (skipped where Windows has none, as under Wine
// without a sound card): the mix function is called block after block on the output's
// own thread, the layer's position read meanwhile only moves forwards, and closing stops
// the calls. Under Wine an ALSA null device (pcm.!default { type null } in ~/.asoundrc)
// is enough to run them; it plays faster than real time, so no rate is checked.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "audio/decode.h"
#include "audio/mixer.h"
#include "platform/audio_output.h"

namespace {

std::atomic<uint64_t> mixedFrames{0};
std::atomic<int> mixCalls{0};
std::atomic<DWORD> mixThread{0};
std::atomic<int> wrongBlockSize{0};
uint32_t expectedBlock = 0;

void countingMix(int16_t* mix, uint32_t frames) {
    for (uint32_t i = 0; i < 2 * frames; ++i) mix[i] = static_cast<int16_t>(i);
    if (frames != expectedBlock) ++wrongBlockSize;
    mixThread = GetCurrentThreadId();
    mixedFrames += frames;
    ++mixCalls;
}

TEST(WaveOutput, MixesBlockAfterBlockOnItsOwnThreadUntilClosed) {
    uint32_t blockFrames = 0;
    mixedFrames = 0;
    mixCalls = 0;
    expectedBlock = 2048;
    if (!platform::openAudioOutput(audio::MIX_RATE, countingMix, &blockFrames)) GTEST_SKIP() << "no sound device";
    EXPECT_EQ(blockFrames, expectedBlock);
    uint32_t start = GetTickCount();
    while (mixCalls < 6 && GetTickCount() - start < 5000) Sleep(5);
    platform::closeAudioOutput();
    int callsAtClose = mixCalls;
    EXPECT_GE(callsAtClose, 6);
    EXPECT_EQ(wrongBlockSize.load(), 0);
    EXPECT_NE(mixThread.load(), GetCurrentThreadId());
    Sleep(200);
    EXPECT_EQ(mixCalls.load(), callsAtClose) << "the mix function was called after closeOutput";
}

// Through the audio layer: a looping sample's position, read from the main thread while
// the output thread mixes, moves on and never steps back (apart from the loop's wrap).
TEST(WaveOutput, LayerPositionMovesOnAndNeverStepsBack) {
    audioSetOutput(AudioOutput::Device);
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) GTEST_SKIP() << "no sound device";
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string sample = path;
    sample = sample.substr(0, sample.find_last_of('\\') + 1) + "run\\data\\neon.wav";
    AudioHandle handle = BASS_SampleLoad(false, sample.c_str(), 0, 0, 1, BASS_SAMPLE_LOOP);
    ASSERT_NE(handle, 0u) << audioLoadError();
    AudioHandle channel = BASS_SampleGetChannel(handle, false);
    ASSERT_TRUE(BASS_ChannelPlay(channel, false));
    uint64_t length = BASS_ChannelGetLength(channel);
    uint64_t previous = 0, moved = 0;
    int backwards = 0;
    for (int i = 0; i < 200; ++i) {
        uint64_t position = BASS_ChannelGetPosition(channel);
        // A looping channel wraps at its length; anything else is a step back.
        if (position < previous && previous - position < length / 2) ++backwards;
        if (position != previous) ++moved;
        previous = position;
        Sleep(2);
    }
    BASS_Free();
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(moved, 10u);
}

}  // namespace
