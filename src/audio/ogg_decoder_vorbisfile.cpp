// The Ogg decoder on libvorbisfile, reading the file from memory: the Linux build's decoder.
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

#include "audio/ogg_decoders.h"

namespace audio::vorbisfile {

// Decodes an Ogg Vorbis stream held in the caller's memory into interleaved 16-bit samples.
// Opening hands libvorbisfile the Decoder itself as data source, so its read, seek and tell
// callbacks share the position `at`. The bytes are borrowed, not copied, and must outlive the
// Decoder. Reads and seeks need a successful open, and closing ends the Decoder's life.
struct Decoder {
    const uint8_t* bytes;
    size_t size;
    size_t at;  // read position of libvorbisfile's callbacks
    int channels;
    OggVorbis_File file;
};

namespace {

size_t memoryRead(void* out, size_t size, size_t count, void* source) {
    Decoder* d = static_cast<Decoder*>(source);
    size_t left = d->size - d->at;
    size_t want = size * count;
    // Near the end only whole items are delivered: with 10 bytes left, a request for 3 items of 4
    // bytes copies 8 and returns 2.
    if (want > left) want = left - left % (size ? size : 1);
    std::memcpy(out, d->bytes + d->at, want);
    d->at += want;
    return size ? want / size : 0;
}

int memorySeek(void* source, ogg_int64_t offset, int whence) {
    Decoder* d = static_cast<Decoder*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(d->at)
                                                                     : static_cast<ogg_int64_t>(d->size);
    ogg_int64_t target = base + offset;
    // The end itself is a valid target, since libvorbisfile seeks there to learn the length.
    // Keeping `at` within size also stops the unsigned subtraction in memoryRead from wrapping.
    if (target < 0 || target > static_cast<ogg_int64_t>(d->size)) return -1;
    d->at = static_cast<size_t>(target);
    return 0;
}

long memoryTell(void* source) { return static_cast<long>(static_cast<Decoder*>(source)->at); }

}  // namespace

Decoder* openOggDecoder(const uint8_t* bytes, size_t size, SoundFormat* format, const char** reason) {
    Decoder* d = new Decoder{bytes, size, 0, 0, {}};
    // The null close callback leaves the bytes to the caller when ov_clear runs.
    ov_callbacks callbacks{memoryRead, memorySeek, nullptr, memoryTell};
    int opened = ov_open_callbacks(d, &d->file, nullptr, 0, callbacks);
    if (opened != 0) {
        // A failed open has already cleared the file state, so only the Decoder is left to free.
        delete d;
        if (reason) *reason = opened == OV_ENOTVORBIS ? "an Ogg file without Vorbis audio" : "damaged Ogg Vorbis stream";
        return nullptr;
    }
    const char* problem = nullptr;
    vorbis_info* info = ov_info(&d->file, -1);
    const int channels = info ? info->channels : 0;
    const long rate = info ? info->rate : 0;
    ogg_int64_t total = ov_pcm_total(&d->file, -1);
    if (channels <= 0 || rate <= 0) problem = "damaged Vorbis headers";
    else if (total <= 0) problem = "no audio in the file";
    // A chained file may change rate or channels between links; only links that keep
    // the first one's format are played.
    for (long link = 1; !problem && link < ov_streams(&d->file); ++link) {
        vorbis_info* linkInfo = ov_info(&d->file, static_cast<int>(link));
        if (!linkInfo || linkInfo->channels != channels || linkInfo->rate != rate)
            problem = "a chained link changes the rate or the channel count";
    }
    if (problem) {
        ov_clear(&d->file);
        delete d;
        if (reason) *reason = problem;
        return nullptr;
    }
    d->channels = channels;
    *format = SoundFormat{channels, static_cast<uint32_t>(rate), static_cast<uint64_t>(total)};
    return d;
}

long readOggFrames(Decoder* d, int16_t* samples, long frames) {
    const long frameBytes = 2L * d->channels;
    long done = 0;
    while (done < frames) {
        int link = 0;
        // One call may return less than asked, hence the loop. For 1500 stereo frames, a first
        // return of 4096 bytes is 1024 frames; the next call asks for 476 * 4 = 1904 bytes,
        // written from samples + 2048.
        long got = ov_read(&d->file, reinterpret_cast<char*>(samples + done * d->channels),
                           static_cast<int>((frames - done) * frameBytes), 0 /*little endian*/, 2,
                           1 /*signed*/, &link);
        // End of stream: the caller gets a short count, or 0 once nothing is left.
        if (got == 0) break;
        if (got < 0) return -1;  // a hole or a damaged packet
        done += got / frameBytes;
    }
    return done;
}

bool seekOggFrame(Decoder* d, uint64_t frame) {
    return ov_pcm_seek(&d->file, static_cast<ogg_int64_t>(frame)) == 0;
}

void closeOggDecoder(Decoder* d) {
    if (!d) return;
    // Must precede the delete, because the file state lies inside the Decoder.
    ov_clear(&d->file);
    delete d;
}

}  // namespace audio::vorbisfile
