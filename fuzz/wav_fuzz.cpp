// The flicker sound's reader: decodeWavBytes on any bytes. Accepted sound is whole
// stereo frames, at most 44.1 times as many as the file has samples (its lowest accepted
// rate is 1,000 Hz); refused sound leaves the output empty and names its cause.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "audio/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<int16_t> pcm;
    std::string reason;
    if (!audio::decodeWavBytes(data, size, &pcm, &reason)) {
        FUZZ_CHECK(pcm.empty());
        FUZZ_CHECK(!reason.empty());
        return 0;
    }
    FUZZ_CHECK(!pcm.empty() && pcm.size() % 2 == 0);
    FUZZ_CHECK(pcm.size() / 2 <= size / 2 * 45 + 1);
    return 0;
}
