// The two Ogg Vorbis decoders (libvorbisfile and stb_vorbis) held to the same results:
// the same length and format, samples equal or within one step of 16 bits (their float
// arithmetic differs in the last bits, so a few samples round the other way), the same
// frames after a seek anywhere, and the same decisions on damaged files.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "audio/ogg_decoders.h"

namespace {

using audio::SoundFormat;

// One decoder's five calls; the two decoders have different record types.
template <typename Decoder>
struct Backend {
    Decoder* (*open)(const uint8_t*, size_t, SoundFormat*, const char**);
    long (*read)(Decoder*, int16_t*, long);
    bool (*seek)(Decoder*, uint64_t);
    void (*close)(Decoder*);
};

const Backend<audio::vorbisfile::Decoder> VORBISFILE{audio::vorbisfile::openOggDecoder, audio::vorbisfile::readOggFrames,
                                                      audio::vorbisfile::seekOggFrame, audio::vorbisfile::closeOggDecoder};
const Backend<audio::stbvorbis::Decoder> STB_VORBIS{audio::stbvorbis::openOggDecoder, audio::stbvorbis::readOggFrames,
                                                     audio::stbvorbis::seekOggFrame, audio::stbvorbis::closeOggDecoder};

// What a decoder made of a whole file.
struct Decoded {
    bool opened = false;
    SoundFormat format{};
    std::vector<int16_t> samples;  // interleaved, read in blocks until the end
    bool readFailed = false;       // a read reported undecodable data
};

template <typename Decoder>
Decoded decodeWhole(const Backend<Decoder>& backend, const std::vector<uint8_t>& bytes) {
    Decoded result;
    const char* reason = nullptr;
    Decoder* decoder = backend.open(bytes.data(), bytes.size(), &result.format, &reason);
    if (!decoder) return result;
    result.opened = true;
    const long blockFrames = 5000;  // not a multiple of any Vorbis block
    std::vector<int16_t> block(static_cast<size_t>(blockFrames * result.format.channels));
    long got;
    while ((got = backend.read(decoder, block.data(), blockFrames)) > 0)
        result.samples.insert(result.samples.end(), block.begin(), block.begin() + got * result.format.channels);
    result.readFailed = got < 0;
    backend.close(decoder);
    return result;
}

// Samples of two decodes of one length that differ, and by how much at most.
struct Difference {
    size_t count = 0;
    int largest = 0;
};

Difference differenceOf(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    Difference d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int step = std::abs(int(a[i]) - int(b[i]));
        if (step) ++d.count;
        d.largest = std::max(d.largest, step);
    }
    return d;
}

// Both decoders open the file with the same format and give as many samples, which
// differ by at most one step. Returns the difference for the caller's report.
Difference expectSameSound(const std::vector<uint8_t>& bytes) {
    Decoded reference = decodeWhole(VORBISFILE, bytes);
    Decoded stb = decodeWhole(STB_VORBIS, bytes);
    EXPECT_TRUE(reference.opened);
    EXPECT_TRUE(stb.opened);
    EXPECT_EQ(stb.format.channels, reference.format.channels);
    EXPECT_EQ(stb.format.rate, reference.format.rate);
    EXPECT_EQ(stb.format.frames, reference.format.frames);
    EXPECT_EQ(reference.samples.size(), reference.format.frames * size_t(reference.format.channels));
    EXPECT_EQ(stb.samples.size(), reference.samples.size());
    EXPECT_FALSE(reference.readFailed);
    EXPECT_FALSE(stb.readFailed);
    Difference d = differenceOf(reference.samples, stb.samples);
    EXPECT_LE(d.largest, 1);
    return d;
}

// After each seek in `frames` (in this order, on one open decoder): whether the seek
// succeeded and the next `count` frames read.
struct SeekRead {
    bool sought;
    std::vector<int16_t> samples;
};

template <typename Decoder>
std::vector<SeekRead> seekAndRead(const Backend<Decoder>& backend, const std::vector<uint8_t>& bytes,
                                  const std::vector<uint64_t>& frames, long count) {
    std::vector<SeekRead> reads;
    SoundFormat format{};
    Decoder* decoder = backend.open(bytes.data(), bytes.size(), &format, nullptr);
    if (!decoder) return reads;
    for (uint64_t frame : frames) {
        SeekRead read{backend.seek(decoder, frame), {}};
        if (read.sought) {
            read.samples.resize(static_cast<size_t>(count * format.channels));
            long got = backend.read(decoder, read.samples.data(), count);
            read.samples.resize(static_cast<size_t>(std::max(got, 0L) * format.channels));
        }
        reads.push_back(read);
    }
    backend.close(decoder);
    return reads;
}

// Each decoder, after a seek, reads exactly what its own whole decode holds there; the two
// agree on which seeks succeed, and their frames differ by at most one step.
void expectSameSeeks(const std::vector<uint8_t>& bytes, const std::vector<uint64_t>& frames) {
    const long count = 3000;
    Decoded wholeReference = decodeWhole(VORBISFILE, bytes);
    Decoded wholeStb = decodeWhole(STB_VORBIS, bytes);
    ASSERT_TRUE(wholeReference.opened && wholeStb.opened);
    const size_t channels = size_t(wholeReference.format.channels);
    const uint64_t total = wholeReference.format.frames;
    std::vector<SeekRead> reference = seekAndRead(VORBISFILE, bytes, frames, count);
    std::vector<SeekRead> stb = seekAndRead(STB_VORBIS, bytes, frames, count);
    ASSERT_EQ(reference.size(), frames.size());
    ASSERT_EQ(stb.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "seek to frame " << frames[i] << " of " << total);
        EXPECT_EQ(stb[i].sought, reference[i].sought);
        EXPECT_EQ(reference[i].sought, frames[i] <= total);
        if (!reference[i].sought || !stb[i].sought) continue;
        const uint64_t expectedFrames = std::min<uint64_t>(uint64_t(count), total - frames[i]);
        ASSERT_EQ(reference[i].samples.size(), expectedFrames * channels);
        ASSERT_EQ(stb[i].samples.size(), expectedFrames * channels);
        const auto at = static_cast<long>(frames[i] * channels);
        EXPECT_TRUE(std::equal(reference[i].samples.begin(), reference[i].samples.end(), wholeReference.samples.begin() + at));
        EXPECT_TRUE(std::equal(stb[i].samples.begin(), stb[i].samples.end(), wholeStb.samples.begin() + at));
        EXPECT_LE(differenceOf(reference[i].samples, stb[i].samples).largest, 1);
    }
}

// ---- Files made here ----------------------------------------------------------------

// Where each page starts.
std::vector<size_t> pageStarts(const std::vector<uint8_t>& bytes) { return fixture::oggPageStarts(bytes); }

// Recomputes the checksum of the page at `start` after its bytes were edited.
void fixPageChecksum(std::vector<uint8_t>& bytes, size_t start) {
    const size_t header = 27 + bytes[start + 26];
    long body = 0;
    for (size_t s = 27; s < header; ++s) body += bytes[start + s];
    ogg_page page{bytes.data() + start, static_cast<long>(header), bytes.data() + start + header, body};
    ogg_page_checksum_set(&page);
}

// The file with every page moved to logical stream `serial`: a link that can follow
// another in a chain.
std::vector<uint8_t> withSerial(std::vector<uint8_t> bytes, uint32_t serial) {
    for (size_t start : pageStarts(bytes)) {
        for (int i = 0; i < 4; ++i) bytes[start + 14 + size_t(i)] = uint8_t(serial >> (8 * i));
        fixPageChecksum(bytes, start);
    }
    return bytes;
}

// Page `page`'s body bytes [from, to) flipped, the page's checksum made right again.
std::vector<uint8_t> withPageBodyScrambled(std::vector<uint8_t> bytes, size_t page, size_t from, size_t to) {
    const size_t start = pageStarts(bytes)[page];
    const size_t body = start + 27 + bytes[start + 26];
    for (size_t i = body + from; i < body + to; ++i) bytes[i] ^= 0x5A;
    fixPageChecksum(bytes, start);
    return bytes;
}

// The granule position (frames completed) stored in the page at `start`.
uint64_t granuleAt(const std::vector<uint8_t>& bytes, size_t start) {
    uint64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | bytes[start + 6 + size_t(i)];
    return granule;
}

// One Ogg page holding one packet that is not Vorbis.
std::vector<uint8_t> oggWithoutVorbis() {
    ogg_stream_state stream;
    ogg_stream_init(&stream, 77);
    std::vector<uint8_t> packetBytes = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1, 0, 0, 0, 0, 0, 0};
    ogg_packet packet{packetBytes.data(), static_cast<long>(packetBytes.size()), 1, 1, 0, 0};
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    std::vector<uint8_t> bytes;
    while (ogg_stream_flush(&stream, &page)) {
        bytes.insert(bytes.end(), page.header, page.header + page.header_len);
        bytes.insert(bytes.end(), page.body, page.body + page.body_len);
    }
    ogg_stream_clear(&stream);
    return bytes;
}

class OggDecoders : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixture::makeTempDir("ogg_decoders");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::vector<uint8_t> oggOf(size_t frames, int channels, int rate, double hz) {
        const std::string path = dir + "/sound.ogg";
        EXPECT_TRUE(fixture::writeOgg(path, fixture::sineSamples(frames, channels, rate, hz), channels, rate));
        return fixture::readBytes(path);
    }

    std::string dir;
};

TEST_F(OggDecoders, GiveTheSameSoundForEveryChannelCountAndRate) {
    struct Case {
        const char* what;
        size_t frames;
        int channels, rate;
    };
    const Case cases[] = {
        {"mono 22050 Hz", 30011, 1, 22050},
        {"stereo 44100 Hz", 100000, 2, 44100},
        {"three channels 48000 Hz", 50000, 3, 48000},
        {"shorter than one block", 100, 2, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = oggOf(c.frames, c.channels, c.rate, 440.0);
        expectSameSound(bytes);
        EXPECT_EQ(decodeWhole(STB_VORBIS, bytes).format.frames, c.frames);
        const uint64_t f = c.frames;
        expectSameSeeks(bytes, {f / 2, 0, 1, f - 1, f, f + 1, f / 3, 4096 % f});
    }
}

TEST_F(OggDecoders, PlayAChainedFileAsOneSound) {
    // Links of several pages each: libvorbisfile skips a link whose audio is one page.
    const std::vector<uint8_t> first = oggOf(200000, 2, 44100, 440.0);
    const std::vector<uint8_t> second = withSerial(oggOf(150000, 2, 44100, 660.0), 4242);
    std::vector<uint8_t> chain = first;
    chain.insert(chain.end(), second.begin(), second.end());
    expectSameSound(chain);
    EXPECT_EQ(decodeWhole(STB_VORBIS, chain).format.frames, 350000u);
    // Either side of the join, inside the second link, and back into the first.
    expectSameSeeks(chain, {199999, 200000, 200001, 300000, 350000, 100, 250000, 350001});

    // Links must keep the first one's rate and channel count.
    struct Case {
        const char* what;
        std::vector<uint8_t> second;
    };
    const Case changes[] = {
        {"rate", withSerial(oggOf(30000, 2, 22050, 660.0), 4243)},
        {"channels", withSerial(oggOf(30000, 1, 44100, 660.0), 4244)},
    };
    for (const Case& c : changes) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> mixed = first;
        mixed.insert(mixed.end(), c.second.begin(), c.second.end());
        EXPECT_FALSE(decodeWhole(VORBISFILE, mixed).opened);
        EXPECT_FALSE(decodeWhole(STB_VORBIS, mixed).opened);
    }
}

TEST_F(OggDecoders, MakeTheSameDecisionsOnDamagedFiles) {
    const std::vector<uint8_t> good = oggOf(44100 * 8, 2, 44100, 523.0);
    const std::vector<size_t> starts = pageStarts(good);
    ASSERT_GE(starts.size(), 6u);
    const size_t audioPage = starts.size() / 2;
    const size_t audioBody = 27 + good[starts[audioPage] + 26];
    const size_t audioLength = (audioPage + 1 < starts.size() ? starts[audioPage + 1] : good.size()) - starts[audioPage] - audioBody;
    std::vector<uint8_t> noChannels = good;
    noChannels[27 + good[26] + 11] = 0;  // the identification header's channel count
    fixPageChecksum(noChannels, 0);
    // The comment header opens the second page: a vendor string longer than the packet.
    std::vector<uint8_t> hugeVendor = good;
    const size_t comments = starts[1] + 27 + good[starts[1] + 26];
    ASSERT_EQ(good[comments], 3);
    for (int i = 0; i < 4; ++i) hugeVendor[comments + 7 + size_t(i)] = i == 3 ? 0x7F : 0xF0;
    fixPageChecksum(hugeVendor, starts[1]);
    std::vector<uint8_t> version1 = good;
    version1[27 + good[26] + 7] = 1;  // the Vorbis version, which must be 0
    fixPageChecksum(version1, 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;           // both decoders
        bool readsToTheEnd;   // when it opens: every frame it promised, without an error
    };
    const std::vector<Case> cases = {
        {"intact", good, true, true},
        {"empty", {}, false, false},
        {"not Ogg", std::vector<uint8_t>(5000, 'x'), false, false},
        {"Ogg without Vorbis", oggWithoutVorbis(), false, false},
        {"Vorbis version 1", version1, false, false},
        {"no channels", noChannels, false, false},
        {"identification header cut", std::vector<uint8_t>(good.begin(), good.begin() + 40), false, false},
        {"comment header longer than its packet", hugeVendor, false, false},
        {"setup header scrambled", withPageBodyScrambled(good, 1, 200, 400), false, false},
        // The decoders read a file cut on a page boundary up to its last whole page; the
        // audio layer refuses such a file before either decoder sees it.
        {"cut after a page", std::vector<uint8_t>(good.begin(), good.begin() + long(starts[audioPage])), true, true},
        {"rate of 999 Hz", fixture::withVorbisRate(good, 999), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded reference = decodeWhole(VORBISFILE, c.bytes);
        Decoded stb = decodeWhole(STB_VORBIS, c.bytes);
        EXPECT_EQ(reference.opened, c.opens);
        EXPECT_EQ(stb.opened, c.opens);
        if (!c.opens || !reference.opened || !stb.opened) continue;
        EXPECT_EQ(stb.format.rate, reference.format.rate);
        EXPECT_EQ(stb.format.frames, reference.format.frames);
        for (const Decoded* d : {&reference, &stb}) {
            EXPECT_EQ(!d->readFailed && d->samples.size() == d->format.frames * size_t(d->format.channels),
                      c.readsToTheEnd);
        }
        EXPECT_LE(differenceOf(reference.samples, stb.samples).largest, 1);
    }

    // Audio packets damaged under right page checksums (the audio layer's page checks
    // cannot see it): both decoders drop the same packets without an error and play on, so
    // the sound before and after the damaged page (a block either side aside) agrees; what
    // each makes of the damaged packets themselves differs.
    std::vector<uint8_t> damagedAudio = withPageBodyScrambled(good, audioPage, audioLength / 4, audioLength / 2);
    Decoded reference = decodeWhole(VORBISFILE, damagedAudio);
    Decoded stb = decodeWhole(STB_VORBIS, damagedAudio);
    ASSERT_TRUE(reference.opened);
    ASSERT_TRUE(stb.opened);
    EXPECT_FALSE(reference.readFailed);
    EXPECT_FALSE(stb.readFailed);
    ASSERT_LT(reference.samples.size(), reference.format.frames * 2);  // packets were dropped
    ASSERT_EQ(stb.samples.size(), reference.samples.size());
    const long block = 2 * 4096;
    const long before = long(granuleAt(good, starts[audioPage - 1])) * 2 - block;
    const long after = long(reference.format.frames - granuleAt(good, starts[audioPage])) * 2 - block;
    ASSERT_GT(before, 0);
    ASSERT_GT(after, 0);
    auto part = [](const std::vector<int16_t>& s, long from, long to) {
        return std::vector<int16_t>(s.begin() + from, s.begin() + to);
    };
    const long size = long(reference.samples.size());
    EXPECT_LE(differenceOf(part(reference.samples, 0, before), part(stb.samples, 0, before)).largest, 1);
    EXPECT_LE(differenceOf(part(reference.samples, size - after, size), part(stb.samples, size - after, size)).largest, 1);
    std::cout << "damaged audio packets: libvorbisfile read " << reference.samples.size() / 2 << " of "
              << reference.format.frames << " frames, stb_vorbis " << stb.samples.size() / 2 << "\n";
}

// ---- The show's music -------------------------------------------------------------------

TEST(ShowMusic, BothDecodersGiveTheSameSamplesWithinOneStep) {
    const std::vector<uint8_t> bytes = fixture::readBytes(std::string(VORNIKEL_RUN_DIR) + "/zene.ogg");
    ASSERT_FALSE(bytes.empty()) << "the build renders the music into " << VORNIKEL_RUN_DIR;
    Difference d = expectSameSound(bytes);
    const size_t samples = decodeWhole(VORBISFILE, bytes).samples.size();
    // Rounding the other way is rare: under one sample in a thousand.
    EXPECT_LT(d.count * 1000, samples);
    RecordProperty("samples", int(samples));
    RecordProperty("samples_differing_by_one", int(d.count));
    std::cout << "zene.ogg: " << d.count << " of " << samples << " samples differ, by at most " << d.largest << "\n";
}

TEST(ShowMusic, BothDecodersSeekToTheSameFrames) {
    const std::vector<uint8_t> bytes = fixture::readBytes(std::string(VORNIKEL_RUN_DIR) + "/zene.ogg");
    ASSERT_FALSE(bytes.empty());
    SoundFormat format{};
    audio::stbvorbis::Decoder* decoder = audio::stbvorbis::openOggDecoder(bytes.data(), bytes.size(), &format, nullptr);
    ASSERT_NE(decoder, nullptr);
    audio::stbvorbis::closeOggDecoder(decoder);
    const uint64_t total = format.frames;
    // A page's last frame exactly and either side of it, as well as arbitrary frames.
    const std::vector<size_t> starts = pageStarts(bytes);
    const uint64_t pageEnd = granuleAt(bytes, starts[starts.size() / 2]);
    expectSameSeeks(bytes, {44100 * 60 + 7, pageEnd - 1, pageEnd, pageEnd + 1, 0, total - 1, total - 2000, total,
                            total + 1, 17, total / 3});
}

}  // namespace
