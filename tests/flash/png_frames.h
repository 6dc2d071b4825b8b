// Test folders of PNG frames: a fresh temporary folder per test, and frames written into it.
#pragma once
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Gives each test a private folder for generated PNG files. SetUp clears and creates it before the
// test body runs, TearDown deletes it, and the helpers write into it through dir. The process id
// in the path keeps parallel runs of the same test apart.
class PngFolderTest : public ::testing::Test {
public:
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("flash_frames_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // An RGB PNG of one grey level.
    void writePng(const std::string& name, int width, int height, uint8_t level = 128) {
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, level);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width);
        image.height = static_cast<png_uint_32>(height);
        image.format = PNG_FORMAT_RGB;
        // Row stride 0 tells libpng that the rows are tightly packed. A failed assertion leaves
        // this helper only, so the test itself goes on.
        ASSERT_TRUE(png_image_write_to_file(&image, (dir / name).c_str(), 0, rgb.data(), 0, nullptr));
    }
    void writeText(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    static std::string frameName(int i) {
        char name[16];
        // Zero padding makes name order match frame order: 7 gives 00007.png, which sorts before
        // 00010.png.
        std::snprintf(name, sizeof name, "%05d.png", i);
        return name;
    }
};
