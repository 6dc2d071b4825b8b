#include "audio/decode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/ogg_decoder.h"

namespace audio {

namespace {

// Writes the cause of a failed decode where the caller asked for it; returns false so
// that a failure reads `return fail(reason, "...")`.
bool fail(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return false;
}

bool readWholeFile(const char* path, std::vector<uint8_t>* bytes, std::string* reason) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return fail(reason, std::strerror(errno));
    bytes->clear();
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes->insert(bytes->end(), block, block + got);
    int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readError) return fail(reason, std::strerror(readError));
    if (bytes->empty()) return fail(reason, "the file is empty");
    return true;
}

uint32_t readLe32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The sample rates a sound file may have, in frames per second. Converting a lower rate
// would turn a small file into a huge mix: a few kilobytes of Ogg claiming 1 Hz become
// hundreds of megabytes of frames.
constexpr int64_t MIN_FILE_RATE = 1000;
constexpr int64_t MAX_FILE_RATE = 384000;

std::string unsupportedFormat(int channels, int64_t rate) {
    return "unsupported format (" + std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz)";
}

// ---- Ogg pages ----------------------------------------------------------------------

// A complete Ogg stream ends with a whole page that carries the end-of-stream flag; a
// file cut anywhere, even on a page boundary, does not.
bool endsWithLastPage(const std::vector<uint8_t>& bytes) {
    const size_t headerSize = 27;
    if (bytes.size() < headerSize) return false;
    // A page is at most 27 + 255 + 255 * 255 bytes long.
    size_t lowest = bytes.size() > 65307 ? bytes.size() - 65307 : 0;
    for (size_t at = bytes.size() - headerSize + 1; at-- > lowest;) {
        const uint8_t* p = bytes.data() + at;
        if (std::memcmp(p, "OggS", 4) != 0) continue;
        size_t segments = p[26];
        if (at + headerSize + segments > bytes.size()) continue;
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s) body += p[headerSize + s];
        if (at + headerSize + segments + body != bytes.size()) continue;
        return (p[5] & 0x04) != 0;
    }
    return false;
}

// Ogg's page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, starting at 0.
struct PageCrcTable {
    uint32_t entries[256];
    PageCrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            entries[i] = r;
        }
    }
};

uint32_t pageCrc(const uint8_t* page, size_t length) {
    static const PageCrcTable table;
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        // The checksum field itself (bytes 22-25) counts as zero.
        uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
        crc = (crc << 8) ^ table.entries[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

// Walks every page the way a decoder reads them: a page is the capture pattern, version
// 0, a segment table and body inside the file, and a matching checksum; anything else is
// skipped up to the next capture pattern. A skipped page leaves a gap in its logical
// stream's page numbers, which is where a decoder reports a hole. False at such a gap.
bool pageSequenceIsWhole(const std::vector<uint8_t>& bytes) {
    const size_t headerSize = 27;
    struct Stream {
        uint32_t serial;
        uint32_t nextSequence;
    };
    std::vector<Stream> streams;
    size_t at = 0;
    while (at + headerSize <= bytes.size()) {
        const uint8_t* p = bytes.data() + at;
        size_t segments = p[26];
        size_t length = 0;
        bool page = std::memcmp(p, "OggS", 4) == 0 && p[4] == 0 && at + headerSize + segments <= bytes.size();
        if (page) {
            length = headerSize + segments;
            for (size_t s = 0; s < segments; ++s) length += p[headerSize + s];
            page = at + length <= bytes.size() && pageCrc(p, length) == readLe32(p + 22);
        }
        if (!page) {
            const uint8_t* next = static_cast<const uint8_t*>(
                std::memchr(p + 1, 'O', bytes.size() - at - 1));
            if (!next) break;
            at = static_cast<size_t>(next - bytes.data());
            continue;
        }
        uint32_t serial = readLe32(p + 14);
        uint32_t sequence = readLe32(p + 18);
        auto stream = std::find_if(streams.begin(), streams.end(), [&](const Stream& s) { return s.serial == serial; });
        if (stream == streams.end()) {
            streams.push_back(Stream{serial, sequence + 1});
        } else {
            if (sequence != stream->nextSequence) return false;
            stream->nextSequence = sequence + 1;
        }
        at += length;
    }
    return true;
}

}  // namespace

// ---- Music read as it plays ---------------------------------------------------------------

struct MusicReader {
    std::vector<uint8_t> bytes;  // the compressed file, read by the decoder
    OggDecoder* decoder = nullptr;
    SoundFormat format{};
    uint32_t frames = 0;  // mix frames
    int left = 0, right = 0;  // the native channels that become the two sides

    // Decoded native frames [windowStart, windowStart + windowFrames), interleaved. The
    // decoder's next read continues the window unless seekPending.
    std::vector<int16_t> window;
    uint64_t windowStart = 0;
    size_t windowFrames = 0;
    bool seekPending = false;
    uint64_t failedAt = ~static_cast<uint64_t>(0);  // native frames from here are silence
};

namespace {

// Makes the window hold native frames first ... last (last < format.frames), seeking when
// `first` does not continue or overlap it.
void fillWindow(MusicReader* r, uint64_t first, uint64_t last) {
    const size_t channels = static_cast<size_t>(r->format.channels);
    if (first < r->windowStart || first > r->windowStart + r->windowFrames) {
        r->windowStart = first;
        r->windowFrames = 0;
        r->seekPending = true;
    } else if (first > r->windowStart) {
        size_t drop = static_cast<size_t>(first - r->windowStart);
        std::memmove(r->window.data(), r->window.data() + drop * channels, (r->windowFrames - drop) * channels * 2);
        r->windowStart = first;
        r->windowFrames -= drop;
    }
    size_t needed = static_cast<size_t>(last + 1 - r->windowStart);
    if (r->window.size() < needed * channels) r->window.resize(needed * channels);
    while (r->windowFrames < needed) {
        uint64_t at = r->windowStart + r->windowFrames;
        int16_t* target = r->window.data() + r->windowFrames * channels;
        size_t want = needed - r->windowFrames;
        long got = -1;
        if (at < r->failedAt) {
            if (r->seekPending && seekOggFrame(r->decoder, at)) r->seekPending = false;
            if (!r->seekPending) got = readOggFrames(r->decoder, target, static_cast<long>(want));
            // Undecodable data, or an end before the stated length: silence from here on.
            if (got <= 0) {
                r->failedAt = at;
                r->seekPending = true;
            }
        }
        if (got <= 0) {
            std::memset(target, 0, want * channels * 2);
            got = static_cast<long>(want);
        }
        r->windowFrames += static_cast<size_t>(got);
    }
}

}  // namespace

namespace {

// Takes over `bytes` (the whole file) and checks them as openMusicReader says.
MusicReader* openMusicReaderOver(std::vector<uint8_t>* fileBytes, std::string* reason) {
    MusicReader* r = new MusicReader;
    r->bytes.swap(*fileBytes);
    const std::vector<uint8_t>& bytes = r->bytes;
    const char* problem = nullptr;
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "OggS", 4) != 0) problem = "not an Ogg Vorbis file";
    else if (!endsWithLastPage(bytes)) problem = "truncated (the last Ogg page is missing)";
    else if (!pageSequenceIsWhole(bytes)) problem = "damaged Ogg pages (a checksum fails or a page is missing)";
    else r->decoder = openOggDecoder(bytes.data(), bytes.size(), &r->format, &problem);
    if (!r->decoder) {
        delete r;
        fail(reason, problem ? problem : "damaged Ogg Vorbis stream");
        return nullptr;
    }
    const SoundFormat& f = r->format;
    if (f.rate < MIN_FILE_RATE || f.rate > MAX_FILE_RATE) {
        std::string text = unsupportedFormat(f.channels, f.rate);
        closeMusicReader(r);
        fail(reason, text);
        return nullptr;
    }
    const uint64_t longest = 0xFFFFFFFFu;  // mix frames a play position can address
    uint64_t frames = f.frames > 4 * longest ? f.frames
                      : f.rate == MIX_RATE   ? f.frames
                                             : (f.frames * MIX_RATE + f.rate / 2) / f.rate;
    if (frames == 0) frames = 1;
    if (frames > longest) {
        closeMusicReader(r);
        fail(reason, "too long");
        return nullptr;
    }
    r->frames = static_cast<uint32_t>(frames);
    // Front left and right; Vorbis with 3, 5 or more channels orders FL C FR.
    r->right = f.channels > 1 ? 1 : 0;
    if (f.channels == 3 || f.channels >= 5) r->right = 2;
    return r;
}

// Decodes the whole sound in steps, so that a length the last page overstates costs no
// more memory than the audio that is really there.
bool decodeWhole(MusicReader* reader, std::vector<int16_t>* pcm, std::string* reason) {
    if (!reader) return false;
    const uint32_t step = 1u << 16;
    std::vector<int16_t> decoded;
    bool ok = true;
    for (uint32_t at = 0; ok && at < reader->frames; at += std::min(step, reader->frames - at)) {
        uint32_t count = std::min(step, reader->frames - at);
        decoded.resize(2 * (static_cast<size_t>(at) + count));
        ok = readMusicFrames(reader, at, count, decoded.data() + 2 * static_cast<size_t>(at));
    }
    closeMusicReader(reader);
    if (!ok) return fail(reason, "damaged audio data");
    pcm->swap(decoded);
    return true;
}

}  // namespace

MusicReader* openMusicReader(const char* path, std::string* reason) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, &bytes, reason)) return nullptr;
    return openMusicReaderOver(&bytes, reason);
}

uint32_t musicReaderFrames(const MusicReader* reader) { return reader->frames; }

bool readMusicFrames(MusicReader* r, uint64_t first, uint32_t frames, int16_t* mix) {
    const uint64_t nativeFrames = r->format.frames;
    const uint32_t rate = r->format.rate;
    const size_t channels = static_cast<size_t>(r->format.channels);
    uint32_t inside = first >= r->frames ? 0 : static_cast<uint32_t>(std::min<uint64_t>(frames, r->frames - first));
    std::memset(mix + 2 * static_cast<size_t>(inside), 0, (frames - inside) * 4u);
    if (inside == 0) return r->failedAt == ~static_cast<uint64_t>(0);
    // Output frame i sits at native position i * rate / MIX_RATE, kept as an exact
    // fraction so long files do not drift; it mixes native frames k and k + 1.
    auto nativeAt = [&](uint64_t i, int64_t* fraction) {
        if (rate == MIX_RATE) {
            *fraction = 0;
            return i;
        }
        uint64_t scaled = i * rate;
        uint64_t k = scaled / MIX_RATE;
        *fraction = static_cast<int64_t>(scaled % MIX_RATE);  // of MIX_RATE
        if (k >= nativeFrames) {
            k = nativeFrames - 1;
            *fraction = 0;
        }
        return k;
    };
    int64_t fraction = 0;
    uint64_t firstNative = nativeAt(first, &fraction);
    uint64_t lastNative = nativeAt(first + inside - 1, &fraction);
    if (rate != MIX_RATE && lastNative + 1 < nativeFrames) ++lastNative;
    fillWindow(r, firstNative, lastNative);

    const int16_t* window = r->window.data();
    const uint64_t base = r->windowStart;
    if (rate == MIX_RATE) {
        for (uint32_t f = 0; f < inside; ++f) {
            const int16_t* frame = window + (first + f - base) * channels;
            mix[2 * f] = frame[r->left];
            mix[2 * f + 1] = frame[r->right];
        }
    } else {
        for (uint32_t f = 0; f < inside; ++f) {
            uint64_t k = nativeAt(first + f, &fraction);
            uint64_t next = k + 1 < nativeFrames ? k + 1 : k;
            for (int side = 0; side < 2; ++side) {
                size_t channel = static_cast<size_t>(side == 0 ? r->left : r->right);
                int64_t a = window[(k - base) * channels + channel];
                int64_t b = window[(next - base) * channels + channel];
                int64_t value = a * MIX_RATE + (b - a) * fraction;
                // Round to nearest, halves away from zero, without relying on the sign of '/'.
                int64_t rounded = value >= 0 ? (value + MIX_RATE / 2) / MIX_RATE : -((-value + MIX_RATE / 2) / MIX_RATE);
                mix[2 * f + side] = static_cast<int16_t>(rounded);
            }
        }
    }
    return r->failedAt == ~static_cast<uint64_t>(0);
}

void closeMusicReader(MusicReader* reader) {
    if (!reader) return;
    closeOggDecoder(reader->decoder);
    delete reader;
}

bool decodeOggFile(const char* path, std::vector<int16_t>* pcm, std::string* reason) {
    return decodeWhole(openMusicReader(path, reason), pcm, reason);
}

bool decodeOggBytes(const uint8_t* bytes, size_t size, std::vector<int16_t>* pcm, std::string* reason) {
    std::vector<uint8_t> copy(bytes, bytes + size);
    return decodeWhole(openMusicReaderOver(&copy, reason), pcm, reason);
}

// ---- WAV ----------------------------------------------------------------------------

bool decodeWavFile(const char* path, std::vector<int16_t>* pcm, std::string* reason) {
    std::vector<uint8_t> bytes;
    return readWholeFile(path, &bytes, reason) && decodeWavBytes(bytes.data(), bytes.size(), pcm, reason);
}

bool decodeWavBytes(const uint8_t* file, size_t fileSize, std::vector<int16_t>* pcm, std::string* reason) {
    if (!file || fileSize < 12 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0)
        return fail(reason, "not a RIFF WAVE file");

    int channels = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    const uint8_t* data = nullptr;
    size_t dataBytes = 0;
    size_t at = 12;
    while (at + 8 <= fileSize) {
        const uint8_t* chunk = file + at;
        uint32_t size = readLe32(chunk + 4);
        if (size > fileSize - at - 8) return fail(reason, "truncated (a chunk runs past the end of the file)");
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return fail(reason, "damaged format chunk");
            uint16_t tag = readLe16(body);
            channels = readLe16(body + 2);
            rate = readLe32(body + 4);
            uint16_t blockAlign = readLe16(body + 12);
            uint16_t bits = readLe16(body + 14);
            if (tag == 0xFFFE) {
                // Extensible: the sub-format GUID starts with the plain format tag.
                if (size < 40) return fail(reason, "damaged format chunk");
                tag = readLe16(body + 24);
            }
            if (tag != 1) return fail(reason, "not PCM (format tag " + std::to_string(tag) + ")");
            if (bits != 16) return fail(reason, "not 16-bit PCM (" + std::to_string(bits) + " bits a sample)");
            if (channels < 1 || channels > 8 || rate < MIN_FILE_RATE || rate > MAX_FILE_RATE ||
                blockAlign != channels * 2)
                return fail(reason, unsupportedFormat(channels, rate));
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = body;
            dataBytes = size;
        }
        at += 8 + size + (size & 1);  // chunks are padded to even sizes
    }
    if (!haveFormat) return fail(reason, "no format chunk");
    if (!data) return fail(reason, "no data chunk");
    size_t frames = dataBytes / (static_cast<size_t>(channels) * 2);
    if (frames == 0) return fail(reason, "no audio in the file");
    std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(readLe16(data + 2 * i));
    convertToMixFormat(samples.data(), frames, channels, rate, false, pcm);
    return true;
}

// ---- Conversion ---------------------------------------------------------------------

void convertToMixFormat(const int16_t* samples, size_t frames, int channels, uint32_t rate,
                        bool vorbisOrder, std::vector<int16_t>* pcm) {
    // Front left and right: WAV orders FL FR (C ...); Vorbis with 3, 5 or more channels
    // orders FL C FR, with 4 channels FL FR RL RR.
    int left = 0;
    int right = channels > 1 ? 1 : 0;
    if (vorbisOrder && (channels == 3 || channels >= 5)) right = 2;

    if (rate == MIX_RATE) {
        pcm->resize(frames * 2);
        for (size_t f = 0; f < frames; ++f) {
            (*pcm)[2 * f] = samples[f * channels + left];
            (*pcm)[2 * f + 1] = samples[f * channels + right];
        }
        return;
    }
    // Output frame i sits at input position i * rate / MIX_RATE, kept as an exact
    // fraction so long files do not drift.
    size_t outFrames = static_cast<size_t>((static_cast<uint64_t>(frames) * MIX_RATE + rate / 2) / rate);
    if (outFrames == 0) outFrames = 1;
    pcm->resize(outFrames * 2);
    for (size_t i = 0; i < outFrames; ++i) {
        uint64_t scaled = static_cast<uint64_t>(i) * rate;
        size_t k = static_cast<size_t>(scaled / MIX_RATE);
        int64_t fraction = static_cast<int64_t>(scaled % MIX_RATE);  // of MIX_RATE
        if (k >= frames) { k = frames - 1; fraction = 0; }
        size_t next = k + 1 < frames ? k + 1 : k;
        for (int side = 0; side < 2; ++side) {
            int channel = side == 0 ? left : right;
            int64_t a = samples[k * channels + channel];
            int64_t b = samples[next * channels + channel];
            int64_t value = a * MIX_RATE + (b - a) * fraction;
            // Round to nearest, halves away from zero, without relying on the sign of '/'.
            int64_t rounded = value >= 0 ? (value + MIX_RATE / 2) / MIX_RATE : -((-value + MIX_RATE / 2) / MIX_RATE);
            (*pcm)[2 * i + side] = static_cast<int16_t>(rounded);
        }
    }
}

}  // namespace audio
