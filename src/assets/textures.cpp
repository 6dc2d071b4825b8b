// The start-up textures and the two screen quads. Sections: texture names; uploads of
// decoded pictures; the loading picture; stars and cube maps; LoadTextures; quads.
#include <cmath>
#include <cstdio>

#include "assets/assets.h"
#include "assets/procedural.h"
#include "shell/aligned.h"
#include "shell/gl_window.h"

GLuint KavicsCubeMap = 0;
GLuint KavicsAlphaCubeMap = 0;
GLuint CsillagokTexture = 0;
GLuint SzovegTexture = 0;
GLuint CsikosTextures[CSIKOS_TEXTURE_COUNT] = {};
GLuint NoiseTextures[NOISE_TEXTURE_COUNT] = {};
GLuint GrainTexture = 0;
GLuint FractalTexture = 0;

namespace {

// Level 0, RGBA8, no border; an empty picture makes an empty texture.
void uploadPicture(GLenum target, const DecodedPicture& picture) {
    glTexImage2D(target, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, picture.pixels);
}

void linearFilters(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Fills the six faces of `cubeMap` from kavics0..5.png (+X, -X, +Y, -Y, +Z, -Z); with
// `greyAlpha` each face's alpha becomes its grey level first.
void loadKavicsFaces(GLuint cubeMap, bool greyAlpha) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
    for (int i = 0; i < KAVICS_FACE_COUNT; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "kavics%i.png", i);
        DecodedPicture face = DecodePng(name);
        if (greyAlpha) GreyToAlpha(face.height, face.pixels, face.width);
        uploadPicture(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), face);
        FreePicture(face);
    }
    linearFilters(GL_TEXTURE_CUBE_MAP);
}

void LoadKavicsCubeMap() { loadKavicsFaces(KavicsCubeMap, false); }
void LoadKavicsAlphaCubeMap() { loadKavicsFaces(KavicsAlphaCubeMap, true); }

void makeCsillagokTexture() {
    DecodedPicture stars = DecodePng("csillagok.png");
    glGenTextures(1, &CsillagokTexture);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, CsillagokTexture);
    // The picture is square; uploading its own height as well keeps a picture that is
    // not from reading past its rows.
    UploadPictureTexture(stars);
    FreePicture(stars);
}

// Binds `texture` as the 2D texture and fills it from data/<name>, alpha forced to 255
// when `opaque`.
void loadPicture(const char* name, GLuint texture, bool opaque) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    DecodedPicture picture = DecodePng(name);
    if (opaque) ForceOpaque(picture);
    UploadPictureTexture(picture);
    FreePicture(picture);
}

// Generates `*texture` and uploads 512 x 512 computed texels into it.
void uploadComputed(GLuint* texture, GLint internalFormat, GLenum format, const uint8_t* texels) {
    glGenTextures(1, texture);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, PROCEDURAL_TEXTURE_SIZE, PROCEDURAL_TEXTURE_SIZE,
                 0, format, GL_UNSIGNED_BYTE, texels);
    linearFilters(GL_TEXTURE_2D);
}

}  // namespace

void UploadPictureTexture(const DecodedPicture& picture) {
    uploadPicture(GL_TEXTURE_2D, picture);
    linearFilters(GL_TEXTURE_2D);
}

void LoadPictureTexture(const char* name, GLuint texture) { loadPicture(name, texture, true); }

GLuint LoadLoadingTexture() {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    loadPicture("precalc.png", texture, false);
    return texture;
}

void MakeGrainTexture() {
    uint8_t* texels = static_cast<uint8_t*>(
        AllocAligned(64, size_t(PROCEDURAL_TEXTURE_SIZE) * PROCEDURAL_TEXTURE_SIZE));
    if (!texels) return;  // AllocAligned has reported it; the demo is quitting
    FillGrainTexels(texels);
    uploadComputed(&GrainTexture, GL_LUMINANCE8, GL_LUMINANCE, texels);
}

void MakeFractalTexture() {
    uint8_t* texels = static_cast<uint8_t*>(
        AllocAligned(64, size_t(PROCEDURAL_TEXTURE_SIZE) * PROCEDURAL_TEXTURE_SIZE * 4));
    if (!texels) return;
    FillFractalTexels(texels);
    uploadComputed(&FractalTexture, GL_RGBA8, GL_RGBA, texels);
}

void LoadTextures() {
    MakeGrainTexture();
    MakeFractalTexture();

    glGenTextures(1, &KavicsCubeMap);
    glEnable(GL_TEXTURE_CUBE_MAP);
    LoadKavicsCubeMap();

    glGenTextures(1, &KavicsAlphaCubeMap);
    glEnable(GL_TEXTURE_CUBE_MAP);
    LoadKavicsAlphaCubeMap();

    makeCsillagokTexture();

    glGenTextures(1, &SzovegTexture);
    LoadPictureTexture("szoveg.png", SzovegTexture);

    glGenTextures(CSIKOS_TEXTURE_COUNT, CsikosTextures);
    for (int i = 0; i < CSIKOS_TEXTURE_COUNT; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "csikos%i.png", i);
        LoadPictureTexture(name, CsikosTextures[i]);
    }

    glGenTextures(NOISE_TEXTURE_COUNT, NoiseTextures);
    for (int i = 0; i < NOISE_TEXTURE_COUNT; ++i) {
        char name[16];
        NoiseFileName(i, name);
        LoadPictureTexture(name, NoiseTextures[i]);
    }
}

void DrawLoadingQuad(GLuint texture) {
    glDisable(GL_TEXTURE_CUBE_MAP);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-0.8f, -0.4f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(0.8f, -0.4f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(0.8f, 0.4f, -1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-0.8f, 0.4f, -1.0f);
    glEnd();
}

void ViewQuadRect(bool inset, float rect[4]) {
    float left = float(ViewLeft), bottom = float(ViewBottom);
    float right = float(ViewRight), top = float(ViewTop);
    if (inset) {
        float h = AspectRatio > 1.0f ? 0.1f / std::sqrt(AspectRatio) : 0.1f * std::sqrt(AspectRatio);
        left += h;
        bottom += h;
        right -= h;
        top -= h;
    }
    rect[0] = left;
    rect[1] = bottom;
    rect[2] = right;
    rect[3] = top;
}

void DrawViewQuad(bool inset) {
    float rect[4];
    ViewQuadRect(inset, rect);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(rect[0], rect[1], 1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(rect[2], rect[1], 1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(rect[2], rect[3], 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(rect[0], rect[3], 1.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}
