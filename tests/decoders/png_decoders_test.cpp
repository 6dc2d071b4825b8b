// The two PNG decoders (libpng and stb_image) held to the same results: the same pixels
// for every kind of PNG the tests can make and every picture the data generator writes,
// and the same refusals for damaged files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/png_decoders.h"
#include "png_fixture.h"

namespace {

using fixture::PngRecipe;

// What a decoder made of a file: refused (no pixels) or a picture.
struct Outcome {
    // Taken from whether the decoder returned a pixel pointer. The tests check this flag before
    // they compare sizes or pixels.
    bool decoded;
    // Copied from the decoder's picture even when it refused the file, so these mean something
    // only when `decoded` is true.
    int width, height;
    // Four bytes a pixel with no gap between rows, whatever the colour type of the file; empty
    // after a refusal.
    std::vector<uint8_t> pixels;
};

// Runs either decoder through the same function pointer type and copies the result into a vector,
// so the decoder's own buffer is released here and no test has to own one.
Outcome decodeWith(DecodedPicture (*decode)(const uint8_t*, size_t), const std::vector<uint8_t>& bytes) {
    DecodedPicture picture = decode(bytes.data(), bytes.size());
    Outcome outcome{picture.pixels != nullptr, picture.width, picture.height, {}};
    if (picture.pixels) {
        // The product is taken in size_t so that a large picture cannot overflow int. A 13 x 7
        // picture gives 13 * 7 * 4 = 364 bytes.
        outcome.pixels.assign(picture.pixels, picture.pixels + size_t(picture.width) * size_t(picture.height) * 4);
    }
    // Called after a refusal too, so FreePicture also gets pictures whose pixel pointer is null.
    // It must come after the copy above, which reads from that buffer.
    FreePicture(picture);
    return outcome;
}

// The number of pixels whose four bytes differ (both pictures of one size).
size_t differingPixels(const Outcome& a, const Outcome& b) {
    size_t count = 0;
    // The bound comes from `a` alone while `b` is read at the same offsets, so callers must have
    // checked that the sizes agree. For 364 bytes p runs from 0 to 360, which is 91 pixels.
    for (size_t p = 0; p + 4 <= a.pixels.size(); p += 4) {
        if (!std::equal(a.pixels.begin() + p, a.pixels.begin() + p + 4, b.pixels.begin() + p)) ++count;
    }
    return count;
}

// Both decoders accept the picture and give it the same size and the same pixels.
void expectSamePicture(const std::vector<uint8_t>& bytes) {
    // Both files are decoded before anything is asserted. The assertions then run from acceptance
    // to size to pixels, because differingPixels may only be given two pictures of one size.
    Outcome libpng = decodeWith(DecodePngBytesWithLibpng, bytes);
    Outcome stb = decodeWith(DecodePngBytesWithStb, bytes);
    ASSERT_TRUE(libpng.decoded);
    ASSERT_TRUE(stb.decoded);
    ASSERT_EQ(stb.width, libpng.width);
    ASSERT_EQ(stb.height, libpng.height);
    // Unlike the Ogg comparison there is no tolerance here: a single differing byte in one pixel
    // fails.
    EXPECT_EQ(differingPixels(libpng, stb), 0u);
}

// Deterministic bytes (a linear congruential generator), drawn from `alphabet` when one
// is given so that colour keys find pixels to match.
std::vector<uint8_t> pseudoRandomBytes(size_t count, uint32_t seed, const std::vector<uint8_t>& alphabet = {}) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed;
    for (uint8_t& b : bytes) {
        // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus, so a seed gives
        // the same bytes on every platform.
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. Seed 1 gives the state 1015568748, whose top byte is 60.
        uint8_t value = uint8_t(state >> 24);
        // With a four-value alphabet the 256 byte values divide evenly, 64 to each entry. The byte
        // 60 picks entry 60 % 4 = 0.
        b = alphabet.empty() ? value : alphabet[value % alphabet.size()];
    }
    return bytes;
}

// Samples stored for one pixel, which recipeFor multiplies by the bit depth to get the row size. A
// palette picture stores a single index, not three colours.
int channelsOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette indices
    }
}

// A picture of the given kind with pseudo-random samples; `keyed` adds a transparency
// chunk (palette alpha, or a colour key that the first pixel and many others match).
PngRecipe recipeFor(int width, int height, int colourType, int bitDepth, bool interlaced, bool keyed, uint32_t seed) {
    PngRecipe recipe{width, height, colourType, bitDepth, interlaced, {}, {}, {}, {}};
    // PNG rows start on a byte boundary, so the bits are rounded up. 13 grey pixels at 1 bit need
    // (13 + 7) / 8 = 2 bytes; 13 RGB pixels at 16 bits need 624 / 8 = 78.
    const size_t rowBytes = (size_t(width) * size_t(channelsOf(colourType)) * size_t(bitDepth) + 7) / 8;
    // Few distinct bytes make repeats of the first pixel likely: in 8-bit RGB about one pixel in 4
    // * 4 * 4 = 64 matches it. Fully random bytes would almost never match, and the colour key
    // would go untested.
    const std::vector<uint8_t> fewValues = {0x00, 0x55, 0xAA, 0xFF};
    recipe.samples = pseudoRandomBytes(rowBytes * size_t(height), seed, keyed ? fewValues : std::vector<uint8_t>{});
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // Three bytes for each of the 2^bitDepth entries, so 3 << 4 = 48 bytes for 16 colours. The
        // palette is always full, so no index in the samples can lie outside it. The shifted seed
        // keeps the colours from repeating the sample bytes.
        std::vector<uint8_t> colours = pseudoRandomBytes(3u << bitDepth, seed + 1);
        for (size_t i = 0; i < (1u << bitDepth); ++i) {
            recipe.palette.push_back(png_color{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]});
        }
        // Alpha for the first entries only: the rest stay opaque.
        if (keyed) recipe.paletteAlpha = pseudoRandomBytes(std::max<size_t>(1, recipe.palette.size() / 2), seed + 2);
    } else if (keyed) {
        // The key is read back from the first pixel of the first row, so at least that pixel is
        // certain to match it.
        const uint8_t* first = recipe.samples.data();
        // `index` is the channel within the first pixel. 16-bit samples are put together high byte
        // first, the order in which PNG stores them.
        auto sampleAt = [&](int index) -> uint16_t {
            if (bitDepth == 16) return uint16_t((first[2 * index] << 8) | first[2 * index + 1]);
            if (bitDepth == 8) return first[index];
            // The leftmost pixel sits in the highest bits of a byte. At 2 bits the byte 0xAA gives
            // 0xAA >> 6 = 2. `index` can be ignored because RGB has no depths below 8.
            return uint16_t(first[0] >> (8 - bitDepth));  // grey below 8 bits: one sample
        };
        // A grey key has one sample and an RGB key three. Types with alpha must not reach this
        // branch; the test keeps them out through `canBeKeyed`.
        if (colourType == PNG_COLOR_TYPE_GRAY) recipe.colourKey = {sampleAt(0)};
        else recipe.colourKey = {sampleAt(0), sampleAt(1), sampleAt(2)};
    }
    return recipe;
}

TEST(PngDecoders, GiveTheSamePixelsForEveryColourTypeDepthAndInterlacing) {
    struct Kind {
        int colourType;
        std::vector<int> depths;
        bool canBeKeyed;  // has no alpha channel, so a transparency chunk is allowed
    };
    // The depths are the ones the PNG standard allows for each colour type. Combinations outside
    // this table belong to the damaged files below, which expect them to be refused.
    const Kind kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
        {PNG_COLOR_TYPE_RGB, {8, 16}, true},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
    };
    struct Size {
        int width, height;
    };
    // A single pixel, odd sizes that leave Adam7 passes empty or partial, and one large
    // enough for several image data chunks.
    const Size sizes[] = {{1, 1}, {13, 7}, {3, 17}, {257, 123}};
    int compared = 0;
    // Moves on with each picture, so no two share their samples, yet a failing picture comes out
    // the same on the next run.
    uint32_t seed = 1;
    for (const Kind& kind : kinds) {
        for (int depth : kind.depths) {
            for (const Size& size : sizes) {
                for (int interlaced = 0; interlaced < 2; ++interlaced) {
                    // Runs twice for kinds that take a transparency chunk and once for the others.
                    // That makes 11 * 2 + 4 = 26 combinations of type, depth and key, times 4
                    // sizes and 2 interlacings: 208 pictures.
                    for (int keyed = 0; keyed < (kind.canBeKeyed ? 2 : 1); ++keyed) {
                        PngRecipe recipe = recipeFor(size.width, size.height, kind.colourType, depth, interlaced != 0,
                                                     keyed != 0, seed++);
                        SCOPED_TRACE(testing::Message() << "colour type " << kind.colourType << ", " << depth
                                                        << " bits, " << size.width << " x " << size.height
                                                        << (interlaced ? ", interlaced" : "")
                                                        << (keyed ? ", transparency chunk" : ""));
                        std::vector<uint8_t> bytes = fixture::encodePng(recipe);
                        // An empty encoding ends the whole test here, since it would leave the
                        // decoders nothing to compare.
                        ASSERT_FALSE(bytes.empty());
                        // A failed ASSERT inside expectSamePicture returns only from that
                        // function, so the remaining pictures are still compared and `compared`
                        // still counts this one.
                        expectSamePicture(bytes);
                        ++compared;
                    }
                }
            }
        }
    }
    RecordProperty("pictures_compared", compared);
}

// ---- Damaged files ----------------------------------------------------------------------

uint32_t readBe32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

void writeBe32(uint8_t* p, uint32_t value) {
    // Highest byte first, as PNG stores its numbers: 13 becomes 0, 0, 0, 13.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (24 - 8 * i));
}

// Where one chunk lies in a file. From `start` come 4 bytes of length, 4 of type, `length` bytes
// of data and a 4-byte checksum, so the data begins at start + 8 and the next chunk at start + 12
// + length.
struct Chunk {
    size_t start;    // of its length field
    uint32_t length;  // of its data
    std::string type;
};

std::vector<Chunk> chunksOf(const std::vector<uint8_t>& bytes) {
    std::vector<Chunk> chunks;
    // Skips the 8-byte PNG signature, which is assumed to be there and is not checked.
    size_t at = 8;
    // 12 bytes is the size of a chunk without data, so the length and type can be read without
    // passing the end. A length that points beyond the file ends the loop after that chunk is
    // listed.
    while (at + 12 <= bytes.size()) {
        uint32_t length = readBe32(bytes.data() + at);
        chunks.push_back(Chunk{at, length, std::string(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8)});
        // The header chunk at 8 has 13 bytes of data, so the one after it starts at 8 + 12 + 13 =
        // 33.
        at += 12 + size_t(length);
    }
    return chunks;
}

// The type must be present, because the search result is dereferenced without a test for the end.
// The reference points into `chunks` and lives only as long as that vector.
const Chunk& firstChunk(const std::vector<Chunk>& chunks, const char* type) {
    return *std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.type == type; });
}

// The chunk's checksum made right again after its bytes were edited (zlib's crc32).
void fixCrc(std::vector<uint8_t>& bytes, const Chunk& chunk) {
    // A PNG chunk checksum covers the type and the data but not the length field, hence the step
    // of 4 past `start`.
    uint8_t* typeAndData = bytes.data() + chunk.start + 4;
    writeBe32(typeAndData + 4 + chunk.length, uint32_t(crc32(0, typeAndData, 4 + chunk.length)));
}

// A whole chunk with its checksum; `goodCrc` false flips it.
std::vector<uint8_t> makeChunk(const char* type, const std::vector<uint8_t>& data, bool goodCrc = true) {
    // 8 bytes for length and type, then the data, then 4 for the checksum. An empty `data` gives a
    // valid 12-byte chunk.
    std::vector<uint8_t> chunk(8 + data.size() + 4);
    writeBe32(chunk.data(), uint32_t(data.size()));
    std::copy(type, type + 4, chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    uint32_t crc = uint32_t(crc32(0, chunk.data() + 4, uInt(4 + data.size())));
    // Inverting all the bits guarantees a wrong checksum, whatever the right one is.
    writeBe32(chunk.data() + 8 + data.size(), goodCrc ? crc : ~crc);
    return chunk;
}

std::vector<uint8_t> insertedBefore(std::vector<uint8_t> bytes, const char* type, const std::vector<uint8_t>& chunk) {
    const Chunk& before = firstChunk(chunksOf(bytes), type);
    bytes.insert(bytes.begin() + long(before.start), chunk.begin(), chunk.end());
    return bytes;
}

std::vector<uint8_t> withoutChunks(const std::vector<uint8_t>& bytes, const char* type) {
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 8);
    for (const Chunk& c : chunksOf(bytes)) {
        // Chunks are kept whole, 12 bytes of framing included, so their checksums stay right. If
        // no chunk has this type, all the listed chunks are copied.
        if (c.type != type) out.insert(out.end(), bytes.begin() + long(c.start), bytes.begin() + long(c.start + 12 + c.length));
    }
    return out;
}

// `bytes` with its image data chunks replaced by those of `donor`.
std::vector<uint8_t> withImageDataOf(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& donor) {
    std::vector<uint8_t> data;
    for (const Chunk& c : chunksOf(donor)) {
        // The donor's chunks bring their own valid checksums. What then disagrees is only the
        // amount of image data and the height in the header of `bytes`.
        if (c.type == "IDAT") data.insert(data.end(), donor.begin() + long(c.start), donor.begin() + long(c.start + 12 + c.length));
    }
    std::vector<uint8_t> out = withoutChunks(bytes, "IDAT");
    return insertedBefore(out, "IEND", data);
}

// A byte of a chunk's data changed; its checksum recomputed or left to fail.
std::vector<uint8_t> withDataByte(std::vector<uint8_t> bytes, const char* type, size_t offset, uint8_t value,
                                  bool fixChecksum) {
    // Held by value because the chunk list is a temporary that is gone after this statement.
    const Chunk chunk = firstChunk(chunksOf(bytes), type);
    // `offset` counts from the start of the chunk's data and must be below its length. In the
    // header chunk 0 to 3 is the width, high byte first, 8 the bit depth, 9 the colour type and 12
    // the interlace method.
    bytes[chunk.start + 8 + offset] = value;
    // With the checksum made right, a refusal must come from the value itself; left alone, it
    // comes from the checksum.
    if (fixChecksum) fixCrc(bytes, chunk);
    return bytes;
}

// The first chunk of `type` with `data` instead of its own, and a right checksum.
std::vector<uint8_t> withChunkData(const std::vector<uint8_t>& bytes, const char* type, const std::vector<uint8_t>& data) {
    const Chunk chunk = firstChunk(chunksOf(bytes), type);
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + long(chunk.start));
    std::vector<uint8_t> replacement = makeChunk(type, data);
    out.insert(out.end(), replacement.begin(), replacement.end());
    // Continues after the old chunk, using the old length. The new data may be shorter or longer,
    // since makeChunk writes its own length field.
    out.insert(out.end(), bytes.begin() + long(chunk.start + 12 + chunk.length), bytes.end());
    return out;
}

std::vector<uint8_t> chunkData(const std::vector<uint8_t>& bytes, const char* type) {
    const Chunk chunk = firstChunk(chunksOf(bytes), type);
    return std::vector<uint8_t>(bytes.begin() + long(chunk.start + 8), bytes.begin() + long(chunk.start + 8 + chunk.length));
}

TEST(PngDecoders, RefuseTheSameDamagedFiles) {
    const PngRecipe base = recipeFor(13, 7, PNG_COLOR_TYPE_RGB, 8, false, false, 99);
    const std::vector<uint8_t> good = fixture::encodePng(base);
    PngRecipe shorter = base, taller = base, palette = recipeFor(13, 7, PNG_COLOR_TYPE_PALETTE, 8, false, true, 7);
    shorter.height = 6;
    // A row is 13 * 3 = 39 bytes, so the 273 sample bytes shrink to 273 / 7 * 6 = 234 for six
    // rows.
    shorter.samples.resize(shorter.samples.size() / 7 * 6);
    taller.height = 8;
    // Grows to 273 / 7 * 8 = 312 bytes. The first seven rows equal those of `base`, so a decoder
    // that ignores the extra row still gives the intact picture.
    taller.samples.resize(taller.samples.size() / 7 * 8, 0x33);
    const std::vector<uint8_t> paletted = fixture::encodePng(palette);  // with a transparency chunk
    const std::vector<uint8_t> plainPalette = fixture::encodePng(recipeFor(13, 7, PNG_COLOR_TYPE_PALETTE, 8, false, false, 8));
    const std::vector<uint8_t> grey = fixture::encodePng(recipeFor(13, 7, PNG_COLOR_TYPE_GRAY, 8, false, false, 9));
    const std::vector<uint8_t> keyedGrey = fixture::encodePng(recipeFor(13, 7, PNG_COLOR_TYPE_GRAY, 8, false, true, 10));
    const std::vector<uint8_t> withAlpha = fixture::encodePng(recipeFor(13, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 5));
    const std::vector<uint8_t> keyedTwoBitGrey = fixture::encodePng(recipeFor(13, 7, PNG_COLOR_TYPE_GRAY, 2, false, true, 11));
    // Four pixels a row: a byte at 1 bit, with or without an alpha channel.
    const std::vector<uint8_t> keyedOneBitGrey = fixture::encodePng(recipeFor(4, 7, PNG_COLOR_TYPE_GRAY, 1, false, true, 12));
    // A grey key is stored as two bytes, high byte first, so byte 1 holds the value. The wide-key
    // case sets bit 2 on top of it: a key of 2 becomes 6, whose low 2 bits are still 2.
    const uint8_t keyOfTwoBitGrey = chunkData(keyedTwoBitGrey, "tRNS").at(1);  // libpng compares its low 2 bits
    ASSERT_FALSE(good.empty());
    const std::vector<Chunk> chunks = chunksOf(good);
    const Chunk& imageData = firstChunk(chunks, "IDAT");
    // This takes the first image data chunk to hold the whole zlib stream. A base picture large
    // enough to be split over several chunks would break the two edits below.
    const size_t zlibEnd = imageData.start + 8 + imageData.length;  // the stream's checksum ends here

    std::vector<uint8_t> badAdler = good;
    // Changes the last byte of the stream's Adler-32 and leaves the compressed data alone, so the
    // pixels still inflate as before. The chunk checksum is then repaired so that only the inner
    // one is wrong.
    badAdler[zlibEnd - 1] ^= 0x01;
    fixCrc(badAdler, imageData);
    std::vector<uint8_t> scrambled = good;
    // Starts after the 2-byte zlib header and stops before the 4-byte checksum, so the damage lies
    // in the deflate data only.
    for (size_t i = imageData.start + 8 + 2; i < zlibEnd - 4; ++i) scrambled[i] ^= 0xA5;
    fixCrc(scrambled, imageData);
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), {'t', 'r', 'a', 'i', 'l', 'i', 'n', 'g'});
    std::vector<uint8_t> tenColours = chunkData(plainPalette, "PLTE");
    tenColours.resize(30);  // the pixels' indices go up to 255
    // Five colours. The cases use it as a well-formed extra palette and as one too short for the
    // transparency given with it.
    const std::vector<uint8_t> palette5 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<uint8_t> transparency = chunkData(paletted, "tRNS");
    // makeChunk gives the added chunk a right checksum, so the outcome depends on its type, place
    // and content.
    auto appendedBefore = [&](const std::vector<uint8_t>& bytes, const char* before, const char* type,
                              const std::vector<uint8_t>& data) { return insertedBefore(bytes, before, makeChunk(type, data)); };

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool decoded;                 // what libpng does, and stb_image the same ...
        // The default lets a case list only three values. The wrong Adler-32 is the one case that
        // sets it.
        bool stbDiffers = false;      // ... unless a reason below says otherwise
    };
    // Width 16385 is 0x4001 and so takes two edits of the header, 0x40 at offset 2 and 0x01 at
    // offset 3. Many cases expect true: odd palette and transparency chunks must be tolerated by
    // both decoders, and with the same pixels.
    const std::vector<Case> cases = {
        {"intact", good, true},
        {"empty", {}, false},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), false},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), false},
        {"cut inside the image data", std::vector<uint8_t>(good.begin(), good.begin() + long(imageData.start + 20)), false},
        {"cut before the end chunk", std::vector<uint8_t>(good.begin(), good.end() - 12), false},
        {"last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
        {"header checksum wrong", withDataByte(good, "IHDR", 3, 14, false), false},
        {"image data checksum wrong", withDataByte(good, "IDAT", 5, good[imageData.start + 13] ^ 0x5A, false), false},
        {"end chunk checksum wrong", [&] { auto b = good; b.back() ^= 1; return b; }(), false},
        {"zero width", withDataByte(good, "IHDR", 3, 0, true), false},
        {"width 16385", [&] { auto b = withDataByte(good, "IHDR", 2, 0x40, true); return withDataByte(b, "IHDR", 3, 0x01, true); }(), false},
        {"bit depth 3", withDataByte(good, "IHDR", 8, 3, true), false},
        {"colour type 5", withDataByte(good, "IHDR", 9, 5, true), false},
        {"interlace method 2", withDataByte(good, "IHDR", 12, 2, true), false},
        {"grey with alpha at 1 bit", withDataByte(keyedOneBitGrey, "IHDR", 9, 4, true), false},
        {"true colour at 4 bits", withDataByte(good, "IHDR", 8, 4, true), false},
        {"palette at 16 bits", withDataByte(plainPalette, "IHDR", 8, 16, true), false},
        {"compressed data scrambled", scrambled, false},
        // Only an encoder's fault makes this (the chunk checksums are right); stb_image
        // does not check the zlib stream's own checksum, and checking it here would cost
        // a second inflate of every picture.
        {"compressed data checksum wrong", badAdler, false, true},
        {"image data missing", withoutChunks(good, "IDAT"), false},
        {"image data one row short", withImageDataOf(good, fixture::encodePng(shorter)), false},
        {"image data one row long", withImageDataOf(good, fixture::encodePng(taller)), true},
        {"unknown critical chunk", appendedBefore(good, "IDAT", "ABCD", {1, 2, 3}), false},
        {"unknown ancillary chunk", appendedBefore(good, "IDAT", "abCd", {1, 2, 3}), true},
        {"ancillary chunk checksum wrong", insertedBefore(good, "IDAT", makeChunk("tEXt", {'a', 0, 'b'}, false)), true},
        {"chunk type not letters", appendedBefore(good, "IDAT", "ab1d", {1}), false},
        {"bytes after the end chunk", trailing, true},
        {"palette missing", withoutChunks(paletted, "PLTE"), false},
        {"palette twice", appendedBefore(plainPalette, "IDAT", "PLTE", palette5), false},
        {"palette of a length not a multiple of 3", withChunkData(plainPalette, "PLTE", {1, 2, 3, 4}), false},
        {"palette shorter than the indices", withChunkData(plainPalette, "PLTE", tenColours), true},
        {"palette in a grey picture", appendedBefore(grey, "IDAT", "PLTE", palette5), true},
        {"malformed palette in a true-colour picture", appendedBefore(good, "IDAT", "PLTE", {1, 2, 3, 4}), true},
        {"palette after the image data", appendedBefore(good, "IEND", "PLTE", palette5), true},
        {"second palette after the image data", appendedBefore(plainPalette, "IEND", "PLTE", palette5), true},
        {"transparency checksum wrong", withDataByte(paletted, "tRNS", 0, 0x12, false), true},
        {"transparency before the palette", appendedBefore(withoutChunks(paletted, "tRNS"), "PLTE", "tRNS", transparency), true},
        {"transparency after the image data", appendedBefore(withoutChunks(paletted, "tRNS"), "IEND", "tRNS", transparency), true},
        {"transparency longer than the palette", withChunkData(withChunkData(paletted, "PLTE", palette5), "tRNS", {1, 2, 3, 4, 5, 6}), true},
        {"transparency twice", appendedBefore(paletted, "IDAT", "tRNS", {9, 9, 9}), true},
        {"transparency of the wrong length in a grey picture", withChunkData(keyedGrey, "tRNS", {0, 1, 0}), true},
        {"grey key wider than the bit depth", withChunkData(keyedTwoBitGrey, "tRNS", {0, uint8_t(keyOfTwoBitGrey | 4)}), true},
        {"transparency on a picture with alpha", appendedBefore(withAlpha, "IDAT", "tRNS", {0, 1, 0, 2, 0, 3}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome libpng = decodeWith(DecodePngBytesWithLibpng, c.bytes);
        Outcome stb = decodeWith(DecodePngBytesWithStb, c.bytes);
        // EXPECT rather than ASSERT, so a wrong decision in one case does not hide the cases after
        // it.
        EXPECT_EQ(libpng.decoded, c.decoded);
        // When the decoders are meant to disagree, stb_image must do the opposite of libpng. If it
        // began to refuse such a file too, this would fail and the case would need changing.
        EXPECT_EQ(stb.decoded, c.stbDiffers ? !c.decoded : c.decoded);
        // A refused file has no pixels, so there is something to compare only when both accepted
        // it.
        if (libpng.decoded && stb.decoded) {
            ASSERT_EQ(stb.width, libpng.width);
            ASSERT_EQ(stb.height, libpng.height);
            // For an accepted file with an odd chunk, this shows that both decoders applied or
            // ignored the chunk in the same way; acceptance alone would not.
            EXPECT_EQ(differingPixels(libpng, stb), 0u);
        }
    }
}

// ---- The show's pictures --------------------------------------------------------------------

TEST(PngDecoders, GiveTheSamePixelsForEveryGeneratedDataFile) {
    namespace fs = std::filesystem;
    const fs::path dataDir = fs::path(VORNIKEL_RUN_DIR) / "data";
    std::vector<fs::path> pictures;
    // Looks at the top level of the directory only. A missing directory throws, which GoogleTest
    // reports as a failure of this test.
    for (const fs::directory_entry& entry : fs::directory_iterator(dataDir)) {
        if (entry.path().extension() == ".png") pictures.push_back(entry.path());
    }
    // Without a minimum, an empty or half-written directory would let the test pass with little or
    // nothing compared.
    ASSERT_GE(pictures.size(), 30u) << "the build writes the show's pictures into " << dataDir;
    // Directory iteration has no fixed order; sorting makes the traces come out in the same order
    // on each run.
    std::sort(pictures.begin(), pictures.end());
    for (const fs::path& path : pictures) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> bytes(fs::file_size(path));
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // Demands the full size measured above, so a short read cannot pass for a damaged picture.
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        // A mismatch ends only this comparison, and the loop goes on to the next picture.
        expectSamePicture(bytes);
    }
    RecordProperty("pictures_compared", int(pictures.size()));
}

}  // namespace
