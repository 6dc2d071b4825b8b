/*
 * Checks PNG decoding and the helpers around it on small pictures encoded in memory, so that the
 * expected pixels are known exactly. Some tests pass the bytes straight to DecodePngBytes, while
 * the DataFiles tests write them into a temporary data folder and load them by name, which also
 * covers the messages on standard error. Decoded pixels are RGBA with the bottom row first,
 * whereas recipes list their rows from the top, so expected values have to be flipped vertically.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/data_file.h"
#include "platform/platform.h"
#include "data_dir_fixture.h"
#include "png_fixture.h"

namespace {

using fixture::PngRecipe;
using fixture::encodePng;

// 4 x 2, top row red, bottom row blue, RGB without alpha.
PngRecipe redOverBlue() {
    // The empty braces stand for samples, palette, palette alpha and colour key, in that order.
    PngRecipe recipe{4, 2, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}, {}};
    // Two rows of 12 bytes. encodePng divides the sample count by the height to get the row
    // length, so the rows must be complete and without padding.
    recipe.samples = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0,
                    0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    return recipe;
}

// bufferRow counts from the bottom of the picture, and nothing checks the range. In a picture 4
// wide, x = 3 in row 1 starts at byte 4 * (1 * 4 + 3) = 28.
std::vector<uint8_t> pixelAt(const DecodedPicture& picture, int x, int bufferRow) {
    const uint8_t* p = picture.pixels + 4 * (size_t(bufferRow) * picture.width + x);
    return {p[0], p[1], p[2], p[3]};
}

using Pixel = std::vector<uint8_t>;

TEST(DecodePng, RowsComeOutBottomUpWithAlphaZeroForPicturesWithoutAlpha) {
    std::vector<uint8_t> bytes = encodePng(redOverBlue());
    DecodedPicture picture = DecodePngBytes(bytes.data(), bytes.size());
    ASSERT_NE(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 4);
    EXPECT_EQ(picture.height, 2);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(pixelAt(picture, x, 0), (Pixel{0, 0, 255, 0}));  // the bottom row first
        EXPECT_EQ(pixelAt(picture, x, 1), (Pixel{255, 0, 0, 0}));
    }
    // The same top-row pixel had alpha 0 above, so only its alpha may change here.
    ForceOpaque(picture);
    EXPECT_EQ(pixelAt(picture, 3, 1), (Pixel{255, 0, 0, 255}));
    FreePicture(picture);
    EXPECT_EQ(picture.pixels, nullptr);
}

TEST(DecodePng, OtherColourTypesDepthsAndInterlacingAreConverted) {
    struct Case {
        const char* what;
        PngRecipe recipe;
        Pixel bottomLeft, topRight;  // expected RGBA of the bottom-left and top-right pixels
    };
    std::vector<Case> cases;
    {
        // The indices are 0, 1 in the top row and 2, 1 in the bottom one, so the bottom left shows
        // entry 2 and the top right entry 1.
        PngRecipe s{2, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1, 2, 1}, {{10, 20, 30}, {200, 100, 50}, {1, 2, 3}}, {}, {}};
        cases.push_back({"palette", s, {1, 2, 3, 0}, {200, 100, 50, 0}});
    }
    {
        PngRecipe s{2, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1, 2, 1}, {{10, 20, 30}, {200, 100, 50}, {1, 2, 3}}, {255, 128}, {}};
        // tRNS alpha for entries 0 and 1; entry 2 has none listed and is opaque.
        cases.push_back({"palette with transparency", s, {1, 2, 3, 255}, {200, 100, 50, 128}});
    }
    {
        PngRecipe s{2, 2, PNG_COLOR_TYPE_GRAY, 8, false, {0, 90, 180, 255}, {}, {}, {}};
        cases.push_back({"grey", s, {180, 180, 180, 0}, {90, 90, 90, 0}});
    }
    {
        // The leftmost pixel is the highest bit: 0x01 lights only the last pixel of the top row
        // and 0x80 only the first of the bottom row. Reading the bits in reverse would turn both
        // tested corners black. A set bit must widen to 255, not stay 1.
        PngRecipe s{8, 2, PNG_COLOR_TYPE_GRAY, 1, false, {0x01, 0x80}, {}, {}, {}};
        cases.push_back({"1-bit grey", s, {255, 255, 255, 0}, {255, 255, 255, 0}});
    }
    {
        // With a single row, the two corners are simply its first and last pixel.
        PngRecipe s{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {40, 7, 220, 99}, {}, {}, {}};
        cases.push_back({"grey with alpha", s, {40, 40, 40, 7}, {220, 220, 220, 99}});
    }
    {
        // Sixteen-bit samples keep their high byte: 0x1234 becomes 0x12. The sample 0x00ff tells
        // cutting from rounding, since it gives 0 here but would round to 1.
        PngRecipe s{1, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, false,
                  {0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x40, 0x00,   // top: (65535, 32768, 0, 16384)
                   0x12, 0x34, 0x00, 0xff, 0xab, 0xcd, 0xff, 0xff},  // bottom
                  {}, {}, {}};
        cases.push_back({"16-bit RGBA", s, {0x12, 0x00, 0xab, 0xff}, {0xff, 0x80, 0x00, 0x40}});
    }
    {
        // 9 x 9 so every Adam7 pass has pixels; colour = (x * 20, y * 20, x + y).
        PngRecipe s{9, 9, PNG_COLOR_TYPE_RGB, 8, true, {}, {}, {}, {}};
        // Rows are pushed from the top. The largest value is 8 * 20 = 160, so no colour wraps in
        // its byte.
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 9; ++x) {
                s.samples.push_back(uint8_t(x * 20));
                s.samples.push_back(uint8_t(y * 20));
                s.samples.push_back(uint8_t(x + y));
            }
        }
        cases.push_back({"interlaced", s, {0, 160, 8, 0}, {160, 0, 8, 0}});
    }
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = encodePng(c.recipe);
        // encodePng returns nothing when libpng refuses a recipe; stopping here keeps that apart
        // from a decoder failure.
        ASSERT_FALSE(bytes.empty()) << c.what;
        DecodedPicture picture = DecodePngBytes(bytes.data(), bytes.size());
        ASSERT_NE(picture.pixels, nullptr) << c.what;
        ASSERT_EQ(picture.width, c.recipe.width) << c.what;
        ASSERT_EQ(picture.height, c.recipe.height) << c.what;
        EXPECT_EQ(pixelAt(picture, 0, 0), c.bottomLeft) << c.what;
        EXPECT_EQ(pixelAt(picture, picture.width - 1, picture.height - 1), c.topRight) << c.what;
        if (c.recipe.interlaced) {  // every pixel, not just two corners
            for (int row = 0; row < 9; ++row) {
                for (int x = 0; x < 9; ++x) {
                    // Buffer row 0 is picture row 8.
                    int y = 8 - row;
                    ASSERT_EQ(pixelAt(picture, x, row), (Pixel{uint8_t(x * 20), uint8_t(y * 20), uint8_t(x + y), 0}));
                }
            }
        }
        FreePicture(picture);
    }
}

TEST(DecodePng, BrokenInputsGiveAnEmptyPictureSilently) {
    std::vector<uint8_t> good = encodePng(redOverBlue());
    std::vector<uint8_t> corrupt = good;
    corrupt[good.size() / 2] ^= 0x5a;  // inside the image data: the CRC check fails
    const std::vector<uint8_t> notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The signature takes 8 bytes. Twenty bytes end after the width field of the header chunk.
    // Dropping the last 20 removes the 12-byte end chunk and 8 bytes of the image data chunk
    // before it. For the empty case data() may be a null pointer, which the decoder must accept
    // with size 0.
    const Case cases[] = {
        {"cut after the signature", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"cut before the end", std::vector<uint8_t>(good.begin(), good.end() - 20)},
        {"corrupt data", corrupt},
        {"not a PNG", notPng},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        // GoogleTest allows one stderr capture at a time, so each must be fetched before the next
        // begins.
        testing::internal::CaptureStderr();
        DecodedPicture picture = DecodePngBytes(c.bytes.data(), c.bytes.size());
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(picture.pixels, nullptr) << c.what;
        EXPECT_EQ(picture.width, 0) << c.what;
        EXPECT_EQ(picture.height, 0) << c.what;
        EXPECT_EQ(printed, "") << c.what;
    }
}

TEST(GreyToAlpha, AlphaBecomesTheTruncatedMeanOfTheColour) {
    // (30 + 60 + 91) / 3 = 60.33 is cut to 60, and a sum of 2 gives 0. Three times 255 is 765, so
    // the sum needs more than a byte. The old alphas 7, 0, 99 and 5 must not influence the result.
    std::vector<uint8_t> pixels = {30, 60, 91, 7, 255, 255, 255, 0, 0, 0, 2, 99, 1, 1, 0, 5};
    GreyToAlpha(2, pixels.data(), 2);
    EXPECT_EQ(pixels[3], 60);
    EXPECT_EQ(pixels[7], 255);
    EXPECT_EQ(pixels[11], 0);
    EXPECT_EQ(pixels[15], 0);
    EXPECT_EQ(pixels[0], 30);  // colour untouched
}

// Numbers start at 0 and are padded to two digits; a name takes 11 characters and the terminator.
TEST(NoiseFileName, TwoDigitNumbers) {
    char name[16];
    NoiseFileName(0, name);
    EXPECT_STREQ(name, "noise00.png");
    NoiseFileName(10, name);  // the eleventh
    EXPECT_STREQ(name, "noise10.png");
    NoiseFileName(22, name);  // the last
    EXPECT_STREQ(name, "noise22.png");
}

class DataFiles : public DataDirTest {};

TEST_F(DataFiles, DecodePngReadsFromTheDataDirectory) {
    writeDataFile("csikos1.png", encodePng(redOverBlue()));
    DecodedPicture picture = DecodePng("csikos1.png");
    ASSERT_NE(picture.pixels, nullptr);
    EXPECT_EQ(pixelAt(picture, 0, 0), (Pixel{0, 0, 255, 0}));
    FreePicture(picture);
}

TEST_F(DataFiles, AMissingFileShowsItsPathAndGivesAnEmptyPicture) {
    testing::internal::CaptureStderr();
    DecodedPicture picture = DecodePng("csikos2.png");
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 0);
    // Comparing the whole text also rules out any further message. The name is appended directly,
    // so dataDirectory() has to end with its separator.
    EXPECT_EQ(printed, std::string("Fatal error: file not found: \"") + platform::dataDirectory() + "csikos2.png\"\n");
}

// A picture that is present but does not decode is skipped (an empty texture, the show
// goes on) with exactly one line that names the file and the cause.
TEST_F(DataFiles, ADamagedPictureIsSkippedWithOneLineNamingIt) {
    const std::vector<uint8_t> good = encodePng(redOverBlue());
    const std::string path = std::string(platform::dataDirectory()) + "redvrelkman.png";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string line;
    };
    // An empty line marks the case that must decode. Half of the good file still includes the
    // signature, so it is reported as damaged data and not as something other than a PNG.
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
         "vornikel: " + path + ": damaged picture skipped (damaged PNG data)\n"},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0}, "vornikel: " + path + ": damaged picture skipped (not a PNG file)\n"},
        {"empty", {}, "vornikel: " + path + ": damaged picture skipped (empty file)\n"},
        {"whole", good, ""},
    };
    for (const Case& c : cases) {
        // Each write replaces the previous file under the same name, so the whole picture coming
        // last also shows that earlier failures are not remembered.
        writeDataFile("redvrelkman.png", c.bytes);
        testing::internal::CaptureStderr();
        DecodedPicture picture = DecodePng("redvrelkman.png");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, c.line) << c.what;
        EXPECT_EQ(picture.pixels != nullptr, c.line.empty()) << c.what;
        // This runs for the failed cases too, so FreePicture must accept a picture without pixels.
        FreePicture(picture);
    }
}

// A folder where a picture should be opens but cannot be read: one line names it, and no
// second line calls it a damaged picture.
TEST_F(DataFiles, AnUnreadableFileIsNamedOnce) {
    ASSERT_EQ(system("mkdir data/szoveg.png"), 0);
    testing::internal::CaptureStderr();
    DecodedPicture picture = DecodePng("szoveg.png");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(picture.pixels, nullptr);
    const std::string start = "vornikel: " + std::string(platform::dataDirectory()) + "szoveg.png: cannot be read (";
    // Only the beginning is compared; the cause inside the bracket is left open.
    EXPECT_EQ(printed.rfind(start, 0), 0u) << printed;
    // The first line break must be the last character, meaning exactly one line. An empty text
    // would pass this check as well, because size() - 1 wraps to npos, so the prefix check above
    // is needed too.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
}

TEST_F(DataFiles, ReadDataFileReturnsTheWholeFileAndAnEmptyFileIsNotAnError) {
    // The byte 250 lies above the signed char range, and the missing final line break shows that
    // the content is not treated as text.
    writeDataFile("blob.bin", {1, 2, 3, 250});
    DataFile file = ReadDataFile("blob.bin");
    ASSERT_NE(file.bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(file.bytes, file.bytes + file.size), (std::vector<uint8_t>{1, 2, 3, 250}));
    FreeDataFile(file);
    writeDataFile("empty.bin", {});
    testing::internal::CaptureStderr();
    DataFile empty = ReadDataFile("empty.bin");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Only the size and the silence are fixed for an empty file; whether bytes is null is left
    // open.
    EXPECT_EQ(empty.size, 0u);
    FreeDataFile(empty);
}

TEST(DataFilePath, LongNamesAreCutToTheBuffer) {
    char path[DATA_PATH_CAPACITY];
    // The folder and 300 characters together must overfill the buffer for this to test anything.
    // The cut falls on the end of the name: the folder stays whole and one byte remains for the
    // terminator.
    DataFilePath(std::string(300, 'a').c_str(), path);
    EXPECT_EQ(std::string(path).size(), DATA_PATH_CAPACITY - 1);
    EXPECT_EQ(std::string(path).rfind(platform::dataDirectory(), 0), 0u);
}

}  // namespace
