// LoadTextures against a real GL context (a hidden window; skipped without a display) and
// the build's data files: every start-up texture exists with the size and texels the
// scenes rely on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "assets/assets.h"
#include "shell/aligned.h"
#include "platform/platform.h"

namespace {

class LoadTexturesWithContext : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Later tests of this program report missing files: with a display up, they must
        // not wait on a dialog for somebody to press OK.
        platform::setDialogsEnabled(false);
        const char* error = nullptr;
        if (!platform::init(true, &error)) return;
        platform::WindowConfig config{"assets test", 0, 0, 64, 64, false, false, true};
        // Kept for the whole program, as the demo keeps its window.
        window_ = platform::createWindow(config);
        if (!window_ || platform::createGlContext(window_) != platform::GlStatus::Ok) return;
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return;
        if (chdir(VORNIKEL_RUN_DIR) != 0 || access("data/csillagok.png", R_OK) != 0) {
            (void)!chdir(cwd);
            return;
        }
        if (!RandomTable) FillRandomTable();
        loadingTexture_ = LoadLoadingTexture();
        LoadTextures();
        (void)!chdir(cwd);
        ready_ = true;
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "no GL context or no data files in " << VORNIKEL_RUN_DIR;
    }

    static void expectSize(GLenum target, GLuint texture, GLenum level, int width, int height,
                           const std::string& what) {
        glBindTexture(target, texture);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(level, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(level, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, width) << what;
        EXPECT_EQ(h, height) << what;
    }
    static std::vector<uint8_t> readRgba(GLenum target, GLuint texture, GLenum level, int texels) {
        std::vector<uint8_t> rgba(size_t(texels) * 4);
        glBindTexture(target, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(level, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    static platform::Window* window_;
    static bool ready_;
    static GLuint loadingTexture_;
};
platform::Window* LoadTexturesWithContext::window_ = nullptr;
bool LoadTexturesWithContext::ready_ = false;
GLuint LoadTexturesWithContext::loadingTexture_ = 0;

TEST_F(LoadTexturesWithContext, EveryTextureExistsWithItsSize) {
    expectSize(GL_TEXTURE_2D, loadingTexture_, GL_TEXTURE_2D, 1024, 512, "loading picture");
    expectSize(GL_TEXTURE_2D, GrainTexture, GL_TEXTURE_2D, 512, 512, "grain");
    expectSize(GL_TEXTURE_2D, FractalTexture, GL_TEXTURE_2D, 512, 512, "fractal");
    expectSize(GL_TEXTURE_2D, CsillagokTexture, GL_TEXTURE_2D, 512, 512, "stars");
    expectSize(GL_TEXTURE_2D, SzovegTexture, GL_TEXTURE_2D, 1024, 512, "closing text");
    for (int i = 0; i < CSIKOS_TEXTURE_COUNT; ++i) {
        expectSize(GL_TEXTURE_2D, CsikosTextures[i], GL_TEXTURE_2D, 256, 256, "stripes " + std::to_string(i));
    }
    for (int i = 0; i < NOISE_TEXTURE_COUNT; ++i) {
        expectSize(GL_TEXTURE_2D, NoiseTextures[i], GL_TEXTURE_2D, 256, 256, "noise " + std::to_string(i));
    }
    for (int face = 0; face < KAVICS_FACE_COUNT; ++face) {
        GLenum level = GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        expectSize(GL_TEXTURE_CUBE_MAP, KavicsCubeMap, level, 256, 256, "cube face " + std::to_string(face));
        expectSize(GL_TEXTURE_CUBE_MAP, KavicsAlphaCubeMap, level, 256, 256, "alpha cube face " + std::to_string(face));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LoadTexturesWithContext, UploadedTexelsKeepTheirMeaning) {
    // Grain: one grey byte per texel, row 0 first.
    std::vector<uint8_t> grain(512 * 512);
    glBindTexture(GL_TEXTURE_2D, GrainTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, grain.data());
    EXPECT_EQ(std::vector<uint8_t>(grain.begin(), grain.begin() + 4), (std::vector<uint8_t>{162, 158, 138, 202}));
    EXPECT_EQ(grain[512], 214);

    std::vector<uint8_t> fractal = readRgba(GL_TEXTURE_2D, FractalTexture, GL_TEXTURE_2D, 512 * 512);
    EXPECT_EQ(std::vector<uint8_t>(fractal.begin(), fractal.begin() + 8),
              (std::vector<uint8_t>{129, 112, 149, 122, 129, 112, 148, 130}));

    // Pictures loaded as opaque have alpha 255; the stars keep the decoded alpha (0).
    std::vector<uint8_t> text = readRgba(GL_TEXTURE_2D, SzovegTexture, GL_TEXTURE_2D, 1024 * 512);
    std::vector<uint8_t> stars = readRgba(GL_TEXTURE_2D, CsillagokTexture, GL_TEXTURE_2D, 512 * 512);
    for (size_t p = 0; p < 1024 * 512; ++p) ASSERT_EQ(text[4 * p + 3], 255) << p;
    for (size_t p = 0; p < 512 * 512; ++p) ASSERT_EQ(stars[4 * p + 3], 0) << p;

    // The alpha cube map is the plain one with alpha = grey level.
    for (int face = 0; face < KAVICS_FACE_COUNT; ++face) {
        GLenum level = GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        std::vector<uint8_t> plain = readRgba(GL_TEXTURE_CUBE_MAP, KavicsCubeMap, level, 256 * 256);
        std::vector<uint8_t> grey = readRgba(GL_TEXTURE_CUBE_MAP, KavicsAlphaCubeMap, level, 256 * 256);
        for (size_t p = 0; p < 256 * 256; ++p) {
            const uint8_t* a = &plain[4 * p];
            const uint8_t* b = &grey[4 * p];
            ASSERT_EQ(a[0], b[0]);
            ASSERT_EQ(a[3], 0);  // as decoded: the faces carry no alpha channel
            ASSERT_EQ(b[3], (a[0] + a[1] + a[2]) / 3) << "face " << face << " texel " << p;
        }
    }
}

}  // namespace
