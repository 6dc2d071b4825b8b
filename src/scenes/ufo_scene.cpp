// The UFO scene (beats 144-176, over the opening scene): the model from "ufo.vtx" sways
// about two axes, leans, dashes between fixed positions every four beats and shakes,
// drawn as plain triangles coloured by their own turned normals. Every frame starts again
// from the loaded bytes, so the picture depends only on the scene time.
#include "scenes/ufo_scene.h"

#include <cmath>
#include <cstring>

#include "assets/vtx.h"
#include "mesh/vector.h"
#include "platform/gl.h"
#include "scenes/scenes.h"
#include "scenes/ufo_hull.h"
#include "shell/aligned.h"
#include "shell/scene_params.h"

namespace {

struct UfoScene {
    // The procedural hull (lens halves, hull, its vertex buffer) lives in ufo_hull.cpp.
    int32_t modelSize = 0;              // bytes of the whole groups of `model`
    unsigned char* model = nullptr;     // the file as loaded (groupCount in the first group)
    unsigned char* workModel = nullptr; // copy of `model`, transformed and drawn every frame
    int32_t groupCount = 0;             // groups of `model` that are drawn
};

UfoScene Ufo;

constexpr float HALF_PI = 1.5707963267948966f;
constexpr float PI = 3.141592653589793f;
constexpr int VERTEX_FLOATS = sizeof(VtxVertex) / sizeof(float);  // x y z, nx ny nz, u v
constexpr int SHAKE_TABLE_SPAN = 45671;  // RandomTable entries the shake index walks

// Sines and cosines in extended precision, stored as floats.
float sinX(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
float cosX(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

int32_t readInt32(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Jump of each four-beat window: b in [4, 8) is window 0, ..., [28, 32] window 6.
constexpr UfoPathOffset WINDOW_OFFSETS[7] = {
    {-10.0f, -40.0f, -10.0f}, {7.0f, 20.0f, 12.0f},   {-7.0f, -15.0f, -19.0f},
    {17.0f, 2.0f, -3.0f},     {-3.0f, -25.0f, 15.0f}, {-11.0f, 8.0f, -7.0f},
    {9.0f, -10.0f, -8.0f},
};

// R·p with R in the column-major layout of RotationMatrix.
Vec3 turn(const RotationMatrix& r, const float* p) { return rotate(r, Vec3{p[0], p[1], p[2]}); }

}  // namespace

UfoPathOffset ufoPathOffset(float b) {
    UfoPathOffset o;
    o.t = -20.0f * (cosX(b * 10.0f / 19.0f) + 1.0f);
    o.u = 8.0f * sinX(b * 5.0f / 27.0f);
    o.w = 20.0f * sinX(b * 10.0f / 21.0f) + 10.0f * cosX(2.1f * b);
    if (b >= 4.0f && b <= 32.0f) {
        int window = static_cast<int>(std::floor(b * 0.25f)) - 1;
        if (window > 6) window = 6;  // b = 32 still belongs to the last window
        o.t += WINDOW_OFFSETS[window].t;
        o.u += WINDOW_OFFSETS[window].u;
        o.w += WINDOW_OFFSETS[window].w;
    }
    return o;
}

float ufoShakeAmplitude(float b) {
    const float d = (sinX(b * 0.25f * PI) + 1.0f) * 0.5f;
    return 2.0f * d * d;
}

int32_t ufoModelSize(const unsigned char* model, int32_t fileSize, int32_t groupCount,
                     int32_t* groupsUsed) {
    constexpr int64_t HEADER = static_cast<int64_t>(VTX_GROUP_HEADER_BYTES);
    int64_t offset = 0;
    int32_t groups = 0;
    while (groups < groupCount && offset + HEADER <= fileSize) {
        const int32_t triangles = readInt32(model + offset);
        if (triangles < 0) break;
        const int64_t groupBytes = 4 * (24 * static_cast<int64_t>(triangles) + 8);
        if (offset + groupBytes > fileSize) break;
        offset += groupBytes;
        ++groups;
    }
    *groupsUsed = groups;
    return static_cast<int32_t>(offset);
}

void transformUfoModel(const unsigned char* model, unsigned char* work, int32_t modelSize,
                       int32_t groupCount, float b) {
    std::memcpy(work, model, static_cast<size_t>(modelSize));

    // Sway: a turn by a1 about x, then by -a2 about y.
    const float a1 = 0.4f * sinX(b * 0.6666667f) - HALF_PI;
    const float a2 = 5.3f * cosX(b * 2.0f / 7.0f);
    const float s1 = sinX(a1), c1 = cosX(a1), s2 = sinX(a2), c2 = cosX(a2);
    const RotationMatrix sway = {{c2, 0.0f, s2, -s2 * s1, c1, c2 * s1, -s2 * c1, -s1, c2 * c1}};

    // Path and shake. The index is never negative in the show (b >= 0); wrap it anyway.
    const UfoPathOffset o = ufoPathOffset(b);
    const float shake = ufoShakeAmplitude(b);
    int i = static_cast<int>(std::floor(123.0f * b)) % SHAKE_TABLE_SPAN;
    if (i < 0) i += SHAKE_TABLE_SPAN;
    const float* R = RandomTable;
    const Vec3 place = {o.t + (2.0f * R[i] - 1.0f) * shake, o.w,
                        o.u + (2.0f * R[i + 1] - 1.0f) * shake};

    // Lean: a turn by -0.2 rad about z.
    const float lc = cosX(-0.2f), ls = sinX(-0.2f);
    const RotationMatrix lean = {{lc, ls, 0.0f, -ls, lc, 0.0f, 0.0f, 0.0f, 1.0f}};

    size_t group = 0;
    for (int32_t g = 0; g < groupCount; ++g, group = vtxNextGroup(work, group)) {
        const int32_t triangles = vtxGroupAt(work, group)->triangleCount;
        float* v = reinterpret_cast<float*>(vtxGroupVertices(work, group));
        for (int32_t k = 0; k < 3 * triangles; ++k, v += VERTEX_FLOATS) {
            const Vec3 p = rotate(lean, turn(sway, v));
            const Vec3 n = rotate(lean, turn(sway, v + 3));
            v[0] = place.x + p.x;
            v[1] = place.y + p.y;
            v[2] = place.z + p.z;
            v[3] = n.x;
            v[4] = n.y;
            v[5] = n.z;
        }
    }
}

void createUfoScene() {
    createUfoHull();  // the procedural hull comes first, before the file model
    const VtxModel file = loadVtxModel();
    unsigned char* model = file.bytes;
    if (!model) return;  // the loader has shown its message and the program is quitting
    const int32_t groups = countVtxGroups(model, static_cast<size_t>(file.size));
    int32_t used = 0;
    const int32_t size = ufoModelSize(model, file.size, groups, &used);
    unsigned char* work = used > 0 ? static_cast<unsigned char*>(AllocAligned(64, size)) : nullptr;
    if (!work) {
        FreeAligned(model);
        return;
    }
    std::memcpy(work, model, static_cast<size_t>(size));
    Ufo.model = model;
    Ufo.modelSize = size;
    Ufo.workModel = work;
    Ufo.groupCount = used;
}

void drawUfoScene(float beat) {
    const float b = beat - SceneParams.UfoSceneStart;
    if (SceneParams.UfoHullShown) {
        drawUfoHull(b);  // the procedural hull replaces everything below
        return;
    }
    if (!Ufo.model) return;  // no model: "ufo.vtx" was missing and the program is quitting

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, 10.5f);
    glScalef(0.2f, 0.2f, 0.2f);
    glMatrixMode(GL_MODELVIEW);
    glRotatef(90.0f, 0.0f, 1.0f, 0.0f);

    transformUfoModel(Ufo.model, Ufo.workModel, Ufo.modelSize, Ufo.groupCount, b);

    // Colour = (nx, ny, nz, u): OpenGL clamps it, so each triangle shows its normal's
    // positive components as red, green and blue.
    unsigned char* const model = Ufo.workModel;
    size_t group = 0;
    for (int32_t g = 0; g < Ufo.groupCount; ++g, group = vtxNextGroup(model, group)) {
        const int32_t triangles = vtxGroupAt(model, group)->triangleCount;
        const auto* vertices = reinterpret_cast<const unsigned char*>(vtxGroupVertices(model, group));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(VtxVertex), vertices);
        glColorPointer(4, GL_FLOAT, sizeof(VtxVertex), vertices + 12);
        glTexCoordPointer(2, GL_FLOAT, sizeof(VtxVertex), vertices + 24);
        glDrawArrays(GL_TRIANGLES, 0, 3 * triangles);
    }
    glMatrixMode(GL_MODELVIEW);
}

void destroyUfoScene() {
    destroyUfoHull();
    FreeAligned(Ufo.workModel);
    FreeAligned(Ufo.model);
    Ufo = UfoScene{};
}
