// The start-up textures and the two screen quads. Sections: texture names; uploads of
// decoded pictures; the loading picture; stars and cube maps; LoadTextures; quads.
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "assets/assets.h"
#include "assets/data_file.h"
#include "assets/procedural.h"
#include "platform/platform.h"
#include "shell/aligned.h"
#include "shell/view.h"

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

// ---- Pictures decoded ahead ---------------------------------------------------------

// The files LoadTextures reads, in the order it reads them: the six cube-map faces once
// for each cube map, the stars, the text, the stripes and the noise frames.
constexpr int PICTURE_COUNT = 2 * KAVICS_FACE_COUNT + 2 + CSIKOS_TEXTURE_COUNT + NOISE_TEXTURE_COUNT;

// The main thread reads every file up front (so a missing one is reported there, in the
// same order as ever) and a worker decodes them in that order while the main thread
// computes the generated textures and uploads what is ready. Decoding is the same
// function on the same bytes, so the pictures are the same wherever it runs.
struct PictureBatch {
    DataFile files[PICTURE_COUNT];
    DecodedPicture pictures[PICTURE_COUNT] = {};
    std::mutex lock;
    std::condition_variable ready;
    int decoded = 0;  // pictures [0, decoded) are done; guarded by lock
    int taken = 0;    // pictures [0, taken) were handed to the main thread; guarded by lock
    std::condition_variable taking;
    std::thread worker;
    bool noWorker = false;  // no worker to be had: the main thread decodes all at once
};

void pictureName(int index, char* name) {
    if (index < 2 * KAVICS_FACE_COUNT) {
        std::snprintf(name, 16, "kavics%i.png", index % KAVICS_FACE_COUNT);
    } else if (index == 2 * KAVICS_FACE_COUNT) {
        std::snprintf(name, 16, "csillagok.png");
    } else if (index == 2 * KAVICS_FACE_COUNT + 1) {
        std::snprintf(name, 16, "szoveg.png");
    } else if (index < 2 * KAVICS_FACE_COUNT + 2 + CSIKOS_TEXTURE_COUNT) {
        std::snprintf(name, 16, "csikos%i.png", index - 2 * KAVICS_FACE_COUNT - 2);
    } else {
        NoiseFileName(index - 2 * KAVICS_FACE_COUNT - 2 - CSIKOS_TEXTURE_COUNT, name);
    }
}

// Decodes picture `index`; the second read of a cube-map face is the first one's copy
// when the bytes are the same (its grey alpha is applied to the copy later).
DecodedPicture decodePicture(const PictureBatch& batch, int index) {
    const DataFile& file = batch.files[index];
    if (index >= KAVICS_FACE_COUNT && index < 2 * KAVICS_FACE_COUNT) {
        const DataFile& first = batch.files[index - KAVICS_FACE_COUNT];
        const DecodedPicture& decoded = batch.pictures[index - KAVICS_FACE_COUNT];
        const size_t bytes = size_t(decoded.width) * size_t(decoded.height) * 4;
        if (file.size == first.size && (file.size == 0 || std::memcmp(file.bytes, first.bytes, file.size) == 0)) {
            DecodedPicture copy{nullptr, 0, 0};
            if (!decoded.pixels) return copy;
            copy.pixels = static_cast<uint8_t*>(std::malloc(bytes));
            if (!copy.pixels) return copy;
            std::memcpy(copy.pixels, decoded.pixels, bytes);
            copy.width = decoded.width;
            copy.height = decoded.height;
            return copy;
        }
    }
    return DecodePngBytes(file.bytes, file.size);
}

// The worker keeps at most this many pictures ready: the main thread frees each after
// its upload, and the next decode reuses that memory instead of touching fresh pages.
constexpr int PICTURES_AHEAD = 2;

void decodeAll(PictureBatch* batch) {
    for (int i = 0; i < PICTURE_COUNT; ++i) {
        if (!batch->noWorker) {
            std::unique_lock<std::mutex> hold(batch->lock);
            batch->taking.wait(hold, [batch, i] { return i - batch->taken < PICTURES_AHEAD; });
        }
        DecodedPicture picture = decodePicture(*batch, i);
        std::lock_guard<std::mutex> hold(batch->lock);
        batch->pictures[i] = picture;
        batch->decoded = i + 1;
        batch->ready.notify_one();
    }
}

void startDecoding(PictureBatch* batch) {
    for (int i = 0; i < PICTURE_COUNT; ++i) {
        char name[16];
        pictureName(i, name);
        batch->files[i] = ReadDataFile(name);
    }
    if (platform::THREADS_AVAILABLE) {
        try {
            batch->worker = std::thread(decodeAll, batch);
            return;
        } catch (const std::system_error&) {
        }
    }
    batch->noWorker = true;
    decodeAll(batch);  // no thread to be had: decode everything here
}

// Waits for picture `index` and hands it over (the caller frees it).
DecodedPicture takePicture(PictureBatch* batch, int index) {
    std::unique_lock<std::mutex> hold(batch->lock);
    batch->ready.wait(hold, [batch, index] { return batch->decoded > index; });
    batch->taken = index + 1;
    batch->taking.notify_one();
    DecodedPicture picture = batch->pictures[index];
    // A file read but not decoded is named here, on the main thread, once: the second
    // cube map's faces are the first one's files read again.
    const bool secondCubeMap = index >= KAVICS_FACE_COUNT && index < 2 * KAVICS_FACE_COUNT;
    if (!picture.pixels && batch->files[index].bytes && !secondCubeMap) {
        char name[16];
        pictureName(index, name);
        WarnDamagedPicture(name, batch->files[index]);
    }
    // The cube map's first faces are copied for the second; they stay until the end.
    if (index >= KAVICS_FACE_COUNT) batch->pictures[index] = DecodedPicture{nullptr, 0, 0};
    return picture;
}

void finishDecoding(PictureBatch* batch) {
    if (batch->worker.joinable()) batch->worker.join();
    for (int i = 0; i < PICTURE_COUNT; ++i) {
        FreePicture(batch->pictures[i]);
        FreeDataFile(batch->files[i]);
    }
}

// ---- Uploads -----------------------------------------------------------------------------

// Fills the six faces of `cubeMap` from the batch's pictures first..first + 5 (+X, -X, +Y,
// -Y, +Z, -Z); with `greyAlpha` each face's alpha becomes its grey level first.
void loadKavicsFaces(PictureBatch* batch, int first, GLuint cubeMap, bool greyAlpha) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
    for (int i = 0; i < KAVICS_FACE_COUNT; ++i) {
        DecodedPicture face = takePicture(batch, first + i);
        if (greyAlpha) GreyToAlpha(face.height, face.pixels, face.width);
        uploadPicture(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), face);
        if (greyAlpha) FreePicture(face);  // the first set is freed with the batch
    }
    linearFilters(GL_TEXTURE_CUBE_MAP);
}

void makeCsillagokTexture(PictureBatch* batch) {
    DecodedPicture stars = takePicture(batch, 2 * KAVICS_FACE_COUNT);
    glGenTextures(1, &CsillagokTexture);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, CsillagokTexture);
    // The picture is square; uploading its own height as well keeps a picture that is
    // not from reading past its rows.
    UploadPictureTexture(stars);
    FreePicture(stars);
}

// Binds `texture` as the 2D texture and fills it with `picture` (freed), alpha forced to
// 255 when `opaque`.
void uploadPictureInto(DecodedPicture picture, GLuint texture, bool opaque) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (opaque) ForceOpaque(picture);
    UploadPictureTexture(picture);
    FreePicture(picture);
}

// The same from data/<name>.
void loadPicture(const char* name, GLuint texture, bool opaque) {
    uploadPictureInto(DecodePng(name), texture, opaque);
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

namespace {
// The two generated textures' blocks; null after AllocAligned has reported a failure
// (the demo is quitting then).
uint8_t* allocGrainTexels() {
    return static_cast<uint8_t*>(AllocAligned(64, size_t(PROCEDURAL_TEXTURE_SIZE) * PROCEDURAL_TEXTURE_SIZE));
}
uint8_t* allocFractalTexels() {
    return static_cast<uint8_t*>(AllocAligned(64, size_t(PROCEDURAL_TEXTURE_SIZE) * PROCEDURAL_TEXTURE_SIZE * 4));
}
void makeGrainFrom(uint8_t* texels) {
    if (!texels) return;
    FillGrainTexels(texels);
    uploadComputed(&GrainTexture, GL_LUMINANCE8, GL_LUMINANCE, texels);
}
void makeFractalFrom(uint8_t* texels) {
    if (!texels) return;
    FillFractalTexels(texels);
    uploadComputed(&FractalTexture, GL_RGBA8, GL_RGBA, texels);
}
}  // namespace

void MakeGrainTexture() { makeGrainFrom(allocGrainTexels()); }
void MakeFractalTexture() { makeFractalFrom(allocFractalTexels()); }

void LoadTextures() {
    // The blocks first and then the files, so that any failure is reported in the order
    // the textures are made; the pictures decode on a worker meanwhile.
    uint8_t* grain = allocGrainTexels();
    uint8_t* fractal = allocFractalTexels();
    PictureBatch batch;
    startDecoding(&batch);
    makeGrainFrom(grain);
    makeFractalFrom(fractal);

    glGenTextures(1, &KavicsCubeMap);
    glEnable(GL_TEXTURE_CUBE_MAP);
    loadKavicsFaces(&batch, 0, KavicsCubeMap, false);

    glGenTextures(1, &KavicsAlphaCubeMap);
    glEnable(GL_TEXTURE_CUBE_MAP);
    loadKavicsFaces(&batch, KAVICS_FACE_COUNT, KavicsAlphaCubeMap, true);

    makeCsillagokTexture(&batch);

    int next = 2 * KAVICS_FACE_COUNT + 1;
    glGenTextures(1, &SzovegTexture);
    uploadPictureInto(takePicture(&batch, next++), SzovegTexture, true);

    glGenTextures(CSIKOS_TEXTURE_COUNT, CsikosTextures);
    for (int i = 0; i < CSIKOS_TEXTURE_COUNT; ++i)
        uploadPictureInto(takePicture(&batch, next++), CsikosTextures[i], true);

    glGenTextures(NOISE_TEXTURE_COUNT, NoiseTextures);
    for (int i = 0; i < NOISE_TEXTURE_COUNT; ++i)
        uploadPictureInto(takePicture(&batch, next++), NoiseTextures[i], true);
    finishDecoding(&batch);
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
