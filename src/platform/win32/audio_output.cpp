// The sound card through waveOut: two blocks handed to the device in turn, refilled by a
// thread of ours when the device returns one. With exactly two blocks, the moment a
// block comes back is the moment the other one starts to be heard, which is the timing
// the audio layer's position clock expects of a call to the mix function.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/audio_output.h"

namespace platform {

namespace {

constexpr uint32_t BLOCK_FRAMES = 2048;  // 46 ms: room for a late wake-up of the refill thread
constexpr int BLOCKS = 2;

struct WaveOutput {
    HWAVEOUT device = nullptr;
    HANDLE blockDone = nullptr;  // signalled by the device for every returned block
    std::thread refill;
    std::atomic<bool> stopping{false};
    MixFunction mix = nullptr;
    WAVEHDR headers[BLOCKS] = {};
    std::vector<int16_t> samples[BLOCKS];
};

WaveOutput g_output;

void fillAndQueue(WaveOutput& out, WAVEHDR& header, std::vector<int16_t>& samples) {
    out.mix(samples.data(), BLOCK_FRAMES);
    header.dwFlags &= ~WHDR_DONE;
    waveOutWrite(out.device, &header, sizeof header);
}

// The refill thread: the first two blocks at once (the mix function may not be called on
// the opening thread, which holds the audio layer's lock), then each block again as soon
// as the device is done with it, oldest first.
void refillBlocks() {
    WaveOutput& out = g_output;
    // It mixes in time with the sound; it must not wait behind drawing.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    for (int i = 0; i < BLOCKS; ++i) fillAndQueue(out, out.headers[i], out.samples[i]);
    int next = 0;  // the block the device returns next
    while (!out.stopping) {
        WaitForSingleObject(out.blockDone, INFINITE);
        while (!out.stopping && (out.headers[next].dwFlags & WHDR_DONE)) {
            fillAndQueue(out, out.headers[next], out.samples[next]);
            next = (next + 1) % BLOCKS;
        }
    }
}

void releaseDevice(WaveOutput& out) {
    if (out.device) {
        waveOutReset(out.device);  // returns every queued block
        for (auto& header : out.headers) {
            if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(out.device, &header, sizeof header);
        }
        waveOutClose(out.device);
        out.device = nullptr;
    }
    if (out.blockDone) {
        CloseHandle(out.blockDone);
        out.blockDone = nullptr;
    }
}

}  // namespace

bool openAudioOutput(uint32_t rate, MixFunction mixFunction, uint32_t* blockFrames) {
    WaveOutput& out = g_output;
    if (out.device) return false;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;  // Windows resamples for the card when it must
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = rate * 4;
    out.blockDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!out.blockDone) return false;
    if (waveOutOpen(&out.device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(out.blockDone), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        out.device = nullptr;
        releaseDevice(out);
        return false;
    }
    out.mix = mixFunction;
    for (int i = 0; i < BLOCKS; ++i) {
        out.samples[i].assign(BLOCK_FRAMES * 2, 0);
        out.headers[i] = WAVEHDR{};
        out.headers[i].lpData = reinterpret_cast<LPSTR>(out.samples[i].data());
        out.headers[i].dwBufferLength = BLOCK_FRAMES * 4;
        if (waveOutPrepareHeader(out.device, &out.headers[i], sizeof out.headers[i]) != MMSYSERR_NOERROR) {
            releaseDevice(out);
            return false;
        }
    }
    out.stopping = false;
    try {
        out.refill = std::thread(refillBlocks);
    } catch (const std::system_error&) {
        releaseDevice(out);
        return false;
    }
    *blockFrames = BLOCK_FRAMES;
    return true;
}

void closeAudioOutput() {
    WaveOutput& out = g_output;
    if (!out.device) return;
    out.stopping = true;
    SetEvent(out.blockDone);
    out.refill.join();  // a running mix call ends first
    releaseDevice(out);
}

// The block rule of audio_output.h gives the heard position here.
bool heardOutputFrames(uint64_t*) { return false; }
bool mixingAhead() { return false; }

uint64_t counterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

uint64_t counterFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<uint64_t>(frequency.QuadPart);
}

// A block or two queued: nothing to drop.
bool dropQueuedOutput() { return false; }

}  // namespace platform
