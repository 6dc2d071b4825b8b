// The music's reader: decodeOggBytes on any bytes. Accepted music is whole stereo frames;
// refused music leaves the output untouched and names its cause.
//
// Every Ogg page carries a CRC-32 of itself, so almost every mutation would be refused by
// libogg before Vorbis sees it. The custom mutator therefore recomputes the checksum of
// every whole page after most mutations (seven in eight), letting damaged packets, header
// fields and granule positions through to the decoder; the rest keep their bad sums so
// the refusal path stays covered too.
#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "audio/decode.h"

namespace {

// Recomputes the checksum of every whole page found by its "OggS" capture pattern.
void fixPageChecksums(uint8_t* data, size_t size) {
    const size_t headerSize = 27;
    size_t at = 0;
    while (at + headerSize <= size) {
        if (std::memcmp(data + at, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const size_t segments = data[at + 26];
        if (at + headerSize + segments > size) return;
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s) body += data[at + headerSize + s];
        if (at + headerSize + segments + body > size) return;
        ogg_page page{data + at, long(headerSize + segments), data + at + headerSize + segments, long(body)};
        ogg_page_checksum_set(&page);
        at += headerSize + segments + body;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0) fixPageChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<int16_t> pcm;
    std::string reason;
    if (!audio::decodeOggBytes(data, size, &pcm, &reason)) {
        FUZZ_CHECK(pcm.empty());
        FUZZ_CHECK(!reason.empty());
        return 0;
    }
    FUZZ_CHECK(!pcm.empty() && pcm.size() % 2 == 0);
    return 0;
}
