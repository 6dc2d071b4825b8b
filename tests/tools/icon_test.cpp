// The Windows program's icon as the data generator makes it: one readable picture for
// each size Explorer asks for, transparent outside the badge, every size the same
// drawing (a bitmap written upside down or with its red and blue swapped differs from
// the large picture), and the same bytes from every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <iterator>
#include <string>
#include <vector>

#include "icon_file.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DecodedIcon {
    std::vector<icon_file::Entry> entries;
    std::vector<icon_file::Picture> pictures;
};

// The build's icon, every entry decoded; fails the calling test when anything is wrong.
void readBuildIcon(DecodedIcon* icon) {
    std::string error;
    std::vector<uint8_t> file = readFile(VORNIKEL_ICON_FILE);
    ASSERT_TRUE(icon_file::readIconFile(file, &icon->entries, &error)) << VORNIKEL_ICON_FILE << ": " << error;
    for (const icon_file::Entry& entry : icon->entries) {
        icon_file::Picture picture;
        ASSERT_TRUE(icon_file::decodePicture(entry.bytes, &picture, &error)) << entry.width << " px: " << error;
        icon->pictures.push_back(picture);
    }
}

TEST(WindowsIcon, HoldsEverySizeExplorerShowsAsA32BitPicture) {
    DecodedIcon icon;
    ASSERT_NO_FATAL_FAILURE(readBuildIcon(&icon));
    const int sizes[] = {16, 32, 48, 256};
    ASSERT_EQ(icon.entries.size(), std::size(sizes));
    for (size_t i = 0; i < icon.entries.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const icon_file::Entry& entry = icon.entries[i];
        const icon_file::Picture& picture = icon.pictures[i];
        EXPECT_EQ(entry.width, sizes[i]);
        EXPECT_EQ(entry.height, sizes[i]);
        EXPECT_EQ(entry.bitCount, 32);
        EXPECT_EQ(picture.width, sizes[i]) << "the directory and the picture disagree";
        EXPECT_EQ(picture.height, sizes[i]);
        // The large picture is a PNG (as Windows stores it); the small ones are bitmaps.
        EXPECT_EQ(picture.png, sizes[i] == 256);
    }
}

TEST(WindowsIcon, BadgeIsOpaqueAndItsCornersAreTransparent) {
    DecodedIcon icon;
    ASSERT_NO_FATAL_FAILURE(readBuildIcon(&icon));
    for (const icon_file::Picture& picture : icon.pictures) {
        SCOPED_TRACE(picture.width);
        const int last = picture.width - 1, middle = picture.width / 2;
        for (int corner = 0; corner < 4; ++corner) {
            const int x = corner & 1 ? last : 0, y = corner & 2 ? last : 0;
            EXPECT_EQ(picture.at(x, y)[3], 0) << "corner " << x << ", " << y;
        }
        // The badge's middle and the saucer's hull, just below it, are fully covered.
        EXPECT_EQ(picture.at(middle, middle)[3], 255);
        EXPECT_EQ(picture.at(middle, middle + picture.width / 16)[3], 255);
        // Edges are smoothed: some pixels are partly covered.
        size_t partial = 0;
        for (size_t p = 3; p < picture.rgba.size(); p += 4) partial += picture.rgba[p] > 0 && picture.rgba[p] < 255;
        EXPECT_GT(partial, size_t(picture.width)) << "a hard-edged badge";
    }
}

// The large picture scaled down to `size` by averaging the area each pixel covers,
// premultiplied by alpha (so that transparent pixels carry no colour).
std::vector<double> premultipliedAreaAverage(const icon_file::Picture& large, int size) {
    std::vector<double> out(size_t(size) * size * 4, 0.0);
    const double scale = double(large.width) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double sum[4] = {0, 0, 0, 0}, area = 0.0;
            for (int sy = int(y * scale); sy < int(std::ceil((y + 1) * scale)); ++sy) {
                const double wy = std::min(sy + 1.0, (y + 1) * scale) - std::max(double(sy), y * scale);
                for (int sx = int(x * scale); sx < int(std::ceil((x + 1) * scale)); ++sx) {
                    const double w = wy * (std::min(sx + 1.0, (x + 1) * scale) - std::max(double(sx), x * scale));
                    const uint8_t* p = large.at(sx, sy);
                    for (int c = 0; c < 3; ++c) sum[c] += w * p[c] * p[3] / 255.0;
                    sum[3] += w * p[3];
                    area += w;
                }
            }
            for (int c = 0; c < 4; ++c) out[(size_t(y) * size + x) * 4 + c] = sum[c] / area;
        }
    }
    return out;
}

TEST(WindowsIcon, EverySizeIsTheLargePictureScaledDown) {
    DecodedIcon icon;
    ASSERT_NO_FATAL_FAILURE(readBuildIcon(&icon));
    const icon_file::Picture& large = icon.pictures.back();
    ASSERT_EQ(large.width, 256);
    for (size_t i = 0; i + 1 < icon.pictures.size(); ++i) {
        const icon_file::Picture& small = icon.pictures[i];
        SCOPED_TRACE(small.width);
        std::vector<double> expected = premultipliedAreaAverage(large, small.width);
        double total = 0.0, worst = 0.0;
        for (int y = 0; y < small.height; ++y) {
            for (int x = 0; x < small.width; ++x) {
                const uint8_t* p = small.at(x, y);
                const double* e = &expected[(size_t(y) * small.width + x) * 4];
                for (int c = 0; c < 4; ++c) {
                    const double value = c < 3 ? p[c] * p[3] / 255.0 : p[3];
                    const double difference = std::fabs(value - e[c]);
                    total += difference;
                    worst = std::max(worst, difference);
                }
            }
        }
        const double mean = total / (double(small.width) * small.height * 4);
        std::printf("%d px: mean difference %.2f, largest %.1f levels\n", small.width, mean, worst);
        // Both sample the same shapes, at different rates: only edge pixels differ, and
        // by a fraction of their coverage.
        EXPECT_LT(mean, 1.5);
        EXPECT_LT(worst, 24.0);
    }
}

TEST(WindowsIcon, GeneratorWritesTheBuildsBytesAndNamesAFileItCannotWrite) {
    char pattern[] = "/tmp/vornikel_icon_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    struct Case {
        std::string path;
        int exitCode;
    };
    const Case cases[] = {{dir + "/again.ico", 0}, {dir + "/no such folder/again.ico", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string log = dir + "/log.txt";
        const std::string command =
            std::string("\"") + VORNIKEL_DATAGEN + "\" --icon \"" + c.path + "\" 2>\"" + log + "\"";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        const std::vector<uint8_t> message = readFile(log);
        if (c.exitCode == 0) {
            EXPECT_TRUE(readFile(c.path) == readFile(VORNIKEL_ICON_FILE)) << "a second run wrote other bytes";
            EXPECT_TRUE(message.empty());
        } else {
            EXPECT_NE(std::string(message.begin(), message.end()).find(c.path), std::string::npos)
                << "the message does not name the file";
        }
    }
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
