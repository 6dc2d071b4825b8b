#include "platform/audio_decode.h"

#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// ---- Ogg Vorbis -------------------------------------------------------------------

// A complete Ogg stream ends with a whole page that carries the end-of-stream flag; a
// file cut anywhere, even on a page boundary, does not.
bool endsWithLastPage(const uint8_t* bytes, size_t size) {
    const size_t headerSize = 27;
    if (size < headerSize) return false;
    // A page is at most 27 + 255 + 255 * 255 bytes long.
    size_t lowest = size > 65307 ? size - 65307 : 0;
    for (size_t at = size - headerSize + 1; at-- > lowest;) {
        const uint8_t* p = bytes + at;
        if (std::memcmp(p, "OggS", 4) != 0) continue;
        size_t segments = p[26];
        if (at + headerSize + segments > size) continue;
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s) body += p[headerSize + s];
        if (at + headerSize + segments + body != size) continue;
        return (p[5] & 0x04) != 0;
    }
    return false;
}

struct MemoryReader {
    const uint8_t* bytes;
    size_t size;
    size_t at;
};

size_t memoryRead(void* out, size_t size, size_t count, void* source) {
    MemoryReader* reader = static_cast<MemoryReader*>(source);
    size_t left = reader->size - reader->at;
    size_t want = size * count;
    if (want > left) want = left - left % (size ? size : 1);
    std::memcpy(out, reader->bytes + reader->at, want);
    reader->at += want;
    return size ? want / size : 0;
}

int memorySeek(void* source, ogg_int64_t offset, int whence) {
    MemoryReader* reader = static_cast<MemoryReader*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(reader->at)
                                                                     : static_cast<ogg_int64_t>(reader->size);
    ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(reader->size)) return -1;
    reader->at = static_cast<size_t>(target);
    return 0;
}

long memoryTell(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->at); }

}  // namespace

bool decodeOggFile(const char* path, std::vector<int16_t>* pcm, std::string* reason) {
    std::vector<uint8_t> bytes;
    return readWholeFile(path, &bytes, reason) && decodeOggBytes(bytes.data(), bytes.size(), pcm, reason);
}

bool decodeOggBytes(const uint8_t* bytes, size_t size, std::vector<int16_t>* pcm, std::string* reason) {
    if (!bytes || size < 4 || std::memcmp(bytes, "OggS", 4) != 0) return fail(reason, "not an Ogg Vorbis file");
    if (!endsWithLastPage(bytes, size)) return fail(reason, "truncated (the last Ogg page is missing)");

    MemoryReader reader{bytes, size, 0};
    ov_callbacks callbacks{memoryRead, memorySeek, nullptr, memoryTell};
    OggVorbis_File vf;
    int opened = ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks);
    if (opened == OV_ENOTVORBIS) return fail(reason, "an Ogg file without Vorbis audio");
    if (opened != 0) return fail(reason, "damaged Ogg Vorbis stream");
    vorbis_info* info = ov_info(&vf, -1);
    const int channels = info ? info->channels : 0;
    const long rate = info ? info->rate : 0;
    bool ok = channels > 0 && rate > 0;
    if (ok && (rate < MIN_FILE_RATE || rate > MAX_FILE_RATE)) {
        ov_clear(&vf);
        return fail(reason, unsupportedFormat(channels, rate));
    }
    const char* cause = "damaged Vorbis headers";

    std::vector<int16_t> decoded;
    int firstLink = -1;
    while (ok) {
        char block[16384];
        int link = 0;
        long got = ov_read(&vf, block, sizeof block, 0 /*little endian*/, 2, 1 /*signed*/, &link);
        if (got == 0) break;
        if (got < 0) {  // a hole or a damaged packet
            ok = false;
            cause = "damaged audio data";
            break;
        }
        if (firstLink < 0) firstLink = link;
        if (link != firstLink) {
            // A chained file may change rate or channels between links; accept only
            // links that keep the first one's format.
            vorbis_info* linkInfo = ov_info(&vf, link);
            if (!linkInfo || linkInfo->channels != channels || linkInfo->rate != rate) {
                ok = false;
                cause = "a chained link changes the rate or the channel count";
                break;
            }
        }
        size_t samples = static_cast<size_t>(got) / 2;
        size_t old = decoded.size();
        decoded.resize(old + samples);
        std::memcpy(decoded.data() + old, block, samples * 2);
    }
    // The granule position of the last page states the exact length; fewer decoded
    // samples mean missing data.
    if (ok) {
        ogg_int64_t total = ov_pcm_total(&vf, -1);
        size_t frames = decoded.size() / static_cast<size_t>(channels);
        if (total <= 0 || frames == 0) {
            ok = false;
            cause = "no audio in the file";
        } else if (static_cast<ogg_int64_t>(frames) != total) {
            ok = false;
            cause = "truncated (fewer samples than the stream states)";
        }
    }
    ov_clear(&vf);
    if (!ok) return fail(reason, cause);
    convertToMixFormat(decoded.data(), decoded.size() / static_cast<size_t>(channels), channels,
                       static_cast<uint32_t>(rate), true, pcm);
    return true;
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
