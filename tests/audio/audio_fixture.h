// Small sound files that the tests make themselves: Ogg Vorbis through libvorbisenc and
// 16-bit PCM WAV, from interleaved 16-bit samples, and Ogg Vorbis decoded by the
// reference decoder (libvorbisfile) to compare with. Header-only; shared by the audio
// layer, shell and end-to-end tests.
#pragma once
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fixture {

// `frames` frames of `channels` channels: a sine of `hz` at a quarter of full scale,
// the right channel a little quieter, so the sides differ.
inline std::vector<int16_t> sineSamples(size_t frames, int channels, int rate, double hz) {
    std::vector<int16_t> samples(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * channels + c] = static_cast<int16_t>(
                std::lround(8000.0 * (c == 0 ? 1.0 : 0.8) * std::sin(2.0 * M_PI * hz * f / rate)));
    return samples;
}

// Encodes the samples as Ogg Vorbis (quality 0.4). False when the file cannot be written.
inline bool writeOgg(const std::string& path, const std::vector<int16_t>& samples, int channels, int rate) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
        std::fclose(file);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 12345);  // fixed serial: the same bytes every time
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) {
        std::fwrite(page.header, 1, page.header_len, file);
        std::fwrite(page.body, 1, page.body_len, file);
    }
    const size_t frames = samples.size() / channels;
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        size_t block = frames - done < 1024 ? frames - done : 1024;
        if (block == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(block));
            for (size_t f = 0; f < block; ++f)
                for (int c = 0; c < channels; ++c) buffer[c][f] = samples[(done + f) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(block));
            done += block;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (!eos && ogg_stream_pageout(&os, &page)) {
                    std::fwrite(page.header, 1, page.header_len, file);
                    std::fwrite(page.body, 1, page.body_len, file);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return std::fclose(file) == 0;
}

// The whole file decoded by libvorbisfile as interleaved 16-bit samples; empty when it
// cannot be opened.
inline std::vector<int16_t> decodeOgg(const std::string& path) {
    std::vector<int16_t> samples;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return samples;
    char block[8192];
    int link = 0;
    long got;
    while ((got = ov_read(&vf, block, sizeof block, 0, 2, 1, &link)) > 0) {
        size_t old = samples.size();
        samples.resize(old + got / 2);
        std::memcpy(samples.data() + old, block, got);
    }
    ov_clear(&vf);
    return samples;
}

// The Ogg Vorbis file `bytes` with the sample rate in its identification header (the
// first page) replaced by `rate`, and that page's checksum recomputed so that only the
// decoder can object.
inline std::vector<uint8_t> withVorbisRate(std::vector<uint8_t> bytes, uint32_t rate) {
    const uint8_t id[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    if (bytes.size() < 27 + 30 || std::memcmp(bytes.data(), "OggS", 4) != 0) return bytes;
    const size_t headerLength = 27 + bytes[26];
    const size_t packet = headerLength;  // the identification packet opens the first page
    if (bytes.size() < packet + 16 || std::memcmp(bytes.data() + packet, id, sizeof id) != 0) return bytes;
    for (int i = 0; i < 4; ++i) bytes[packet + 12 + i] = static_cast<uint8_t>(rate >> (8 * i));
    long bodyLength = 0;
    for (size_t s = 27; s < headerLength; ++s) bodyLength += bytes[s];
    ogg_page page{bytes.data(), static_cast<long>(headerLength), bytes.data() + headerLength, bodyLength};
    ogg_page_checksum_set(&page);
    return bytes;
}

inline void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The bytes of a WAV file: `formatTag` 1 is PCM, 3 float; `bits` per sample as stated.
inline std::vector<uint8_t> wavBytes(const std::vector<int16_t>& samples, int channels, int rate,
                                     int formatTag = 1, int bits = 16) {
    std::vector<uint8_t> out;
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    putLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, 16, 4);
    putLe(out, formatTag, 2);
    putLe(out, channels, 2);
    putLe(out, rate, 4);
    putLe(out, rate * channels * bits / 8, 4);
    putLe(out, channels * bits / 8, 2);
    putLe(out, bits, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, dataBytes, 4);
    for (int16_t s : samples) putLe(out, static_cast<uint16_t>(s), 2);
    return out;
}

// Where each Ogg page of the file starts (a cut last page is left out).
inline std::vector<size_t> oggPageStarts(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> starts;
    size_t at = 0;
    while (at + 27 <= bytes.size()) {
        starts.push_back(at);
        size_t length = 27 + bytes[at + 26];
        for (size_t s = 0; s < bytes[at + 26]; ++s) length += bytes[at + 27 + s];
        at += length;
    }
    return starts;
}

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    return std::fclose(file) == 0 && written == bytes.size();
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return bytes;
}

// A fresh empty folder under the system's temporary directory.
inline std::string makeTempDir(const char* tag) {
    std::string pattern = std::string("/tmp/vornikel_") + tag + "_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    return made ? std::string(made) : std::string();
}

}  // namespace fixture
