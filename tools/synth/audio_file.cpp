/*
 * Writes interleaved 16-bit stereo samples to a file, either compressed as Ogg Vorbis or plain as
 * WAV. The Vorbis path passes samples through a chain: the encoder yields blocks, blocks yield
 * packets, packets are gathered into Ogg pages, and pages go to the file. The WAV path builds the
 * header and the sample bytes in memory and writes them in two calls. In both, a short write or a
 * failed close makes the result false, and a partly written file may remain.
 */
#include "synth/audio_file.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace synth {

namespace {

constexpr int OGG_SERIAL = 0x5a454e45;  // fixed: "ZENE"
constexpr int ENCODE_CHUNK = 4096;      // frames handed to the encoder at a time

// The page points into the stream's own memory, so it has to be written before the next call on
// that stream.
bool writePage(std::FILE* file, const ogg_page& page) {
    return std::fwrite(page.header, 1, size_t(page.header_len), file) == size_t(page.header_len) &&
           std::fwrite(page.body, 1, size_t(page.body_len), file) == size_t(page.body_len);
}

}  // namespace

bool writeOggVorbis(const std::string& path, const int16_t* samples, int64_t frames, int rate,
                    float quality, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot open " + path + " for writing";
        return false;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    // Fails for settings the encoder has no mode for. At this point just the info and the file
    // exist, so these two are all there is to release.
    if (vorbis_encode_init_vbr(&info, 2, rate, quality) != 0) {
        vorbis_info_clear(&info);
        std::fclose(file);
        *error = "the Vorbis encoder refused the format";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", "zene");
    vorbis_comment_add_tag(&comment, "ARTIST", "vornikel");

    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, OGG_SERIAL);

    bool ok = true;
    {
        ogg_packet header, headerComment, headerCode;
        // A Vorbis stream begins with three header packets in this order: identification, comments
        // and codebooks.
        vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &headerComment);
        ogg_stream_packetin(&stream, &headerCode);
        // Flushing, unlike pageout, forces out a page that is not full. The format wants audio to
        // begin on a fresh page, so the headers must be out before the first audio packet.
        ogg_page page;
        while (ok && ogg_stream_flush(&stream, &page) != 0) ok = writePage(file, page);
    }

    // Feed the samples in chunks, then an empty buffer to mark the end of the stream.
    int64_t done = 0;
    bool ended = false;
    while (ok && !ended) {
        // The minimum is taken in 64 bits, so a long recording cannot overflow the int. 10000
        // frames go in as 4096, 4096 and 1808; the fourth pass gets 0 and marks the end. With no
        // frames at all, the first pass does so.
        int count = int(std::min<int64_t>(ENCODE_CHUNK, frames - done));
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            const int16_t* in = samples + done * 2;
            for (int i = 0; i < count; ++i) {
                // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
                buffer[0][i] = float(in[2 * i]) / 32768.0f;
                buffer[1][i] = float(in[2 * i + 1]) / 32768.0f;
            }
            vorbis_analysis_wrote(&dsp, count);
            done += count;
        } else {
            // A count of 0 tells the encoder that no more input comes, so it releases the blocks
            // it was holding back and marks the last packet.
            vorbis_analysis_wrote(&dsp, 0);
            ended = true;
        }
        while (ok && vorbis_analysis_blockout(&dsp, &block) == 1) {
            // The packet argument is null because packets are collected from the bitrate manager
            // below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (ok && vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                while (ok && ogg_stream_pageout(&stream, &page) != 0) ok = writePage(file, page);
            }
        }
    }
    ogg_page page;
    while (ok && ogg_stream_flush(&stream, &page) != 0) ok = writePage(file, page);

    // The block belongs to the encoder state and that state refers to the info, so they are
    // cleared in this order with the info last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // Output is buffered, so a full disk may first show when closing.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

namespace {
// Appends the lowest byte first, as RIFF requires, whatever the host's byte order: 0x12345678
// becomes 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
}  // namespace

bool writeWav(const std::string& path, const int16_t* samples, int64_t frames, int rate,
              std::string* error) {
    const uint32_t dataBytes = uint32_t(frames * 4);
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 leading bytes, so it is the 44-byte header less 8 plus
    // the data. One second at 44100 Hz has 176400 data bytes and gives 176436.
    put32(header, 36 + dataBytes);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // Length of the format fields that follow, up to the "data" mark: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put32(header, 16);
    put16(header, 1);  // PCM
    put16(header, 2);  // channels
    put32(header, uint32_t(rate));
    put32(header, uint32_t(rate) * 4);
    put16(header, 4);  // bytes a frame
    put16(header, 16);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    put32(header, dataBytes);

    std::vector<uint8_t> body(dataBytes);
    for (int64_t i = 0; i < frames * 2; ++i) {
        // The unsigned copy keeps the two's complement bits, so -2 becomes 0xFFFE and is stored as
        // FE FF.
        uint16_t v = uint16_t(samples[i]);
        body[size_t(i) * 2] = uint8_t(v);
        body[size_t(i) * 2 + 1] = uint8_t(v >> 8);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
              std::fwrite(body.data(), 1, body.size(), file) == body.size();
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

}  // namespace synth
