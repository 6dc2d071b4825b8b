// The music's reader: decodeOggBytes on any bytes. Accepted music is whole stereo frames;
// refused music leaves the output untouched and names its cause.
//
// Every Ogg page carries a CRC-32 of itself, so almost every mutation would be refused by
// libogg before Vorbis sees it. The custom mutator therefore recomputes the checksum of
// every whole page after most mutations (seven in eight), letting damaged packets, header
// fields and granule positions through to the decoder; the rest keep their bad sums so
// the refusal path stays covered too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/audio_decode.h"

namespace {

// Ogg's CRC-32: polynomial 0x04C11DB7, no reflection, initial value and final xor 0.
uint32_t oggCrc(const uint8_t* bytes, size_t size) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            table[i] = r;
        }
        ready = true;
    }
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
    return crc;
}

// Rewrites the checksum field (bytes 22-25, little-endian) of every whole page found by
// its "OggS" capture pattern.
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
        const size_t pageSize = headerSize + segments + body;
        if (at + pageSize > size) return;
        std::memset(data + at + 22, 0, 4);
        const uint32_t crc = oggCrc(data + at, pageSize);
        for (int i = 0; i < 4; ++i) data[at + 22 + i] = uint8_t(crc >> (8 * i));
        at += pageSize;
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
