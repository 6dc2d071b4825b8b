// The Ogg decoder on stb_vorbis, reading the file from memory: the Windows build's
// decoder, held to the same samples and decisions as the libvorbisfile one. stb_vorbis
// reads one logical stream; a chained file (links one after another, each starting
// with its own first page) is opened here one link at a time and played as one sound.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/ogg_decoders.h"

// Only the memory reader; no stdio, no push interface.
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#if !defined(__clang__)  // a group of GCC's own: clang (the browser build) warns of it
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb_vorbis.h>
#pragma GCC diagnostic pop

namespace audio::stbvorbis {

namespace {

struct Link {
    stb_vorbis* vorbis;
    uint64_t firstFrame;  // where the link starts in the whole sound
    uint64_t frames;
};

constexpr size_t PAGE_HEADER_SIZE = 27;
constexpr uint8_t FIRST_PAGE_FLAG = 0x02;

// The length of the page at `at`, or 0 when no whole page starts there.
size_t pageLength(const uint8_t* bytes, size_t size, size_t at) {
    if (size - at < PAGE_HEADER_SIZE || std::memcmp(bytes + at, "OggS", 4) != 0) return 0;
    const size_t segments = bytes[at + 26];
    if (size - at - PAGE_HEADER_SIZE < segments) return 0;
    size_t length = PAGE_HEADER_SIZE + segments;
    for (size_t s = 0; s < segments; ++s) length += bytes[at + PAGE_HEADER_SIZE + s];
    return length <= size - at ? length : 0;
}

uint32_t readLe32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Where each link starts: the file's start, then every first-of-stream page of another
// logical stream than the link's that follows a page of the link. Bytes that are not
// pages are skipped to the next "OggS".
std::vector<size_t> linkStarts(const uint8_t* bytes, size_t size) {
    std::vector<size_t> starts{0};
    bool previousWasFirst = true;
    uint32_t linkSerial = size >= PAGE_HEADER_SIZE ? readLe32(bytes + 14) : 0;
    size_t at = 0;
    while (at < size) {
        const size_t length = pageLength(bytes, size, at);
        if (length == 0) {
            const void* next = std::memchr(bytes + at + 1, 'O', size - at - 1);
            if (!next) break;
            at = static_cast<size_t>(static_cast<const uint8_t*>(next) - bytes);
            continue;
        }
        const bool first = (bytes[at + 5] & FIRST_PAGE_FLAG) != 0;
        const uint32_t serial = readLe32(bytes + at + 14);
        if (first && !previousWasFirst && serial != linkSerial) {
            starts.push_back(at);
            linkSerial = serial;
        }
        previousWasFirst = first;
        at += length;
    }
    return starts;
}

// True when the link's first packet is a Vorbis identification header.
bool startsWithVorbis(const uint8_t* bytes, size_t size) {
    const size_t length = pageLength(bytes, size, 0);
    if (length == 0) return false;
    const size_t body = PAGE_HEADER_SIZE + bytes[26];
    return length - body >= 7 && std::memcmp(bytes + body, "\x01vorbis", 7) == 0;
}

// Packet `index` (0 the identification header, 1 the comments, 2 the setup) of the
// logical stream that opens at the start of `bytes`, put together from its pages'
// segments. False when the file ends before the packet does.
bool headerPacket(const uint8_t* bytes, size_t size, int index, std::vector<uint8_t>* packet) {
    const uint32_t serial = readLe32(bytes + 14);
    int packets = 0;
    packet->clear();
    for (size_t at = 0, length; at < size && (length = pageLength(bytes, size, at)) != 0; at += length) {
        if (readLe32(bytes + at + 14) != serial) continue;
        const size_t segments = bytes[at + 26];
        const uint8_t* body = bytes + at + PAGE_HEADER_SIZE + segments;
        for (size_t s = 0; s < segments; ++s) {
            const uint8_t lace = bytes[at + PAGE_HEADER_SIZE + s];
            if (packets == index) packet->insert(packet->end(), body, body + lace);
            body += lace;
            if (lace < 255 && packets++ == index) return true;
        }
    }
    return false;
}

// True when every length in the comment header stays inside the packet and the framing
// bit is set, as libvorbis requires. stb_vorbis trusts these lengths: a huge one makes it
// fail an allocation and then free pointers it never set.
bool commentHeaderIsWhole(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> packet;
    if (!headerPacket(bytes, size, 1, &packet)) return false;
    const size_t n = packet.size();
    if (n < 7 + 4 || std::memcmp(packet.data(), "\x03vorbis", 7) != 0) return false;
    size_t at = 7;
    const uint32_t vendor = readLe32(packet.data() + at);
    at += 4;
    if (vendor > n - at) return false;
    at += vendor;
    if (n - at < 4) return false;
    const uint32_t comments = readLe32(packet.data() + at);
    at += 4;
    if (comments > (n - at) / 4) return false;
    for (uint32_t i = 0; i < comments; ++i) {
        if (n - at < 4) return false;
        const uint32_t length = readLe32(packet.data() + at);
        at += 4;
        if (length > n - at) return false;
        at += length;
    }
    return at < n && (packet[at] & 1) != 0;
}

// Frames decoded to floats per step of a read.
constexpr long FLOAT_BLOCK_FRAMES = 4096;

// One float sample as a 16-bit one, as libvorbis converts it: times 32768, rounded to
// the nearest (halves to even), clipped. stb_vorbis's own conversion overflows a signed
// int on the huge values a damaged packet can produce; this one stays in floats until
// the value is in range.
int16_t toSample(float value) {
    const float scaled = value * 32768.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    if (!(scaled == scaled)) return 0;  // not a number
    return static_cast<int16_t>(std::lrint(scaled));
}

}  // namespace

struct Decoder {
    int channels;
    uint64_t frames;
    std::vector<Link> links;
    size_t current;              // the link the next read continues; links.size() at the end
    std::vector<float> decoded;  // FLOAT_BLOCK_FRAMES frames, interleaved
};

void closeOggDecoder(Decoder* d) {
    if (!d) return;
    for (Link& link : d->links) stb_vorbis_close(link.vorbis);
    delete d;
}

Decoder* openOggDecoder(const uint8_t* bytes, size_t size, SoundFormat* format, const char** reason) {
    const char* problem = nullptr;
    if (!bytes || size == 0 || size > size_t(INT_MAX) || !startsWithVorbis(bytes, size)) {
        if (reason) *reason = "an Ogg file without Vorbis audio";
        return nullptr;
    }
    Decoder* d = new Decoder{0, 0, {}, 0, {}};
    const std::vector<size_t> starts = linkStarts(bytes, size);
    uint32_t rate = 0;
    for (size_t i = 0; !problem && i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : size;
        if (!commentHeaderIsWhole(bytes + starts[i], end - starts[i])) {
            problem = "damaged Vorbis headers";
            break;
        }
        int error = 0;
        stb_vorbis* vorbis = stb_vorbis_open_memory(bytes + starts[i], int(end - starts[i]), &error, nullptr);
        if (!vorbis) {
            problem = "damaged Ogg Vorbis stream";
            break;
        }
        const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
        const uint64_t frames = stb_vorbis_stream_length_in_samples(vorbis);
        d->links.push_back(Link{vorbis, d->frames, frames});
        d->frames += frames;
        if (i == 0) {
            d->channels = info.channels;
            rate = info.sample_rate;
            if (info.channels <= 0 || info.sample_rate == 0) problem = "damaged Vorbis headers";
        } else if (info.channels != d->channels || info.sample_rate != rate) {
            // A chained file may change rate or channels between links; only links that
            // keep the first one's format are played.
            problem = "a chained link changes the rate or the channel count";
        }
    }
    if (!problem && d->frames == 0) problem = "no audio in the file";
    if (problem) {
        closeOggDecoder(d);
        if (reason) *reason = problem;
        return nullptr;
    }
    *format = SoundFormat{d->channels, rate, d->frames};
    return d;
}

long readOggFrames(Decoder* d, int16_t* samples, long frames) {
    const size_t channels = static_cast<size_t>(d->channels);
    d->decoded.resize(static_cast<size_t>(FLOAT_BLOCK_FRAMES) * channels);
    long done = 0;
    while (done < frames && d->current < d->links.size()) {
        const long want = std::min(frames - done, FLOAT_BLOCK_FRAMES);
        stb_vorbis* vorbis = d->links[d->current].vorbis;
        const int got = stb_vorbis_get_samples_float_interleaved(vorbis, d->channels, d->decoded.data(),
                                                                 static_cast<int>(want * d->channels));
        if (got > 0) {
            int16_t* out = samples + static_cast<size_t>(done) * channels;
            for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i) out[i] = toSample(d->decoded[i]);
            done += got;
            continue;
        }
        // The link has ended, or its data cannot be decoded.
        const int error = stb_vorbis_get_error(vorbis);
        if (error != VORBIS__no_error && error != VORBIS_unexpected_eof) return -1;
        if (++d->current < d->links.size() && !stb_vorbis_seek_start(d->links[d->current].vorbis)) return -1;
    }
    return done;
}

bool seekOggFrame(Decoder* d, uint64_t frame) {
    if (frame >= d->frames) {
        if (frame > d->frames) return false;
        d->current = d->links.size();
        return true;
    }
    size_t i = 0;
    while (frame >= d->links[i].firstFrame + d->links[i].frames) ++i;
    const uint64_t inside = frame - d->links[i].firstFrame;
    if (inside > 0xFFFFFFFEu || !stb_vorbis_seek(d->links[i].vorbis, static_cast<unsigned int>(inside))) return false;
    d->current = i;
    return true;
}

}  // namespace audio::stbvorbis
