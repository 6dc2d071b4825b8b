#include "blob/blob_render.h"

#include <cmath>

#include "blob/particle_bolb.h"
#include "shell/aligned.h"
#include "shell/music.h"
#include "shell/scene_params.h"

ShadedVertex* BlobVertexArray = nullptr;

namespace {

// A polygonizer vertex is six floats: position (x, y, z), unit normal (nx, ny, nz).
constexpr int FLOATS_PER_BLOB_VERTEX = 6;

float frac(float x) { return x - std::floor(x); }

}  // namespace

bool createBlobVertexArray() {
    if (!BlobVertexArray)
        BlobVertexArray = static_cast<ShadedVertex*>(AllocAligned(256, BLOB_VERTEX_ARRAY_BYTES));
    return BlobVertexArray != nullptr;
}

void destroyBlobVertexArray() {
    FreeAligned(BlobVertexArray);
    BlobVertexArray = nullptr;
}

int copySlab(const BlobTriangle* slab, int vertexCount, ShadedVertex* out, float zShift) {
    const float* in = reinterpret_cast<const float*>(slab);
    const float scale = SceneParams.CameraDistanceScale;
    for (int v = 0; v < vertexCount; ++v, in += FLOATS_PER_BLOB_VERTEX, ++out) {
        out->position[0] = in[0];
        out->position[1] = in[1];
        out->position[2] = (in[2] + zShift) * scale;
        out->colour[0] = in[3];
        out->colour[1] = in[4];
        out->colour[2] = in[5];
    }
    return vertexCount * static_cast<int>(sizeof(ShadedVertex));
}

SlabShade slabShade(float beats, int freshness) {
    const float f = static_cast<float>(freshness) * 0.01f;
    SlabShade shade;
    if (SceneParams.ParticleSceneTextured) {
        // Pulses twice per four beats: a dip to k = 0.5 that recovers within 0.3 of the
        // half-period; p lets old slabs fade, more or less steeply as a slow sine swings.
        float ph = frac(beats * 0.5f);
        float k = 1.0f;
        if (ph < 0.3f) {
            float u = static_cast<float>(ph * 3.3333333333333335);
            k = 0.5f + 0.5f * (u * u);
        }
        float exponent = 1.25f + 0.5f * static_cast<float>(std::sin(beats * 0.5882352941176471));
        float p = static_cast<float>(std::pow(static_cast<double>(f), static_cast<double>(exponent)));
        float alpha = (1.0f - k) + k * p;
        if (alpha < 0.05f) alpha = 0.05f;
        if (alpha > 0.95f) alpha = 0.95f;
        shade.alpha = alpha;
        shade.ambient = frac((beats - SceneParams.ParticleSceneStart) * 0.0078125f);
    } else {
        float g = 1.0f - f;
        shade.alpha = f * f * f;
        shade.ambient = 0.3f * (g * g);
    }
    return shade;
}

int shadeSlabAt(float beats, const BlobTriangle* slab, ShadedVertex* out, int freshness,
                int band, int vertexCount, float zShift) {
    const SlabShade shade = slabShade(beats, freshness);
    const float* in = reinterpret_cast<const float*>(slab);
    const float scale = SceneParams.CameraDistanceScale;
    // Even bands of the untextured look are lit rings with a fixed ambient of 0.3.
    const bool litRing = (band % 2 == 0) && !SceneParams.ParticleSceneTextured;
    const float ambient = litRing ? 0.3f : shade.ambient;
    const float diffuse = litRing ? 0.7f : 1.0f - shade.ambient;
    for (int v = 0; v < vertexCount; ++v, in += FLOATS_PER_BLOB_VERTEX, ++out) {
        float cx = in[3] > 0.0f ? in[3] : 0.0f;
        float cy = in[4] > 0.0f ? in[4] : 0.0f;
        float cz = -in[5] > 0.0f ? -in[5] : 0.0f;
        out->position[0] = in[0];
        out->position[1] = in[1];
        out->position[2] = (in[2] + zShift) * scale;
        out->colour[0] = ambient + diffuse * cx;
        out->colour[1] = ambient + diffuse * cy;
        out->colour[2] = ambient + diffuse * cz;
        out->colour[3] = shade.alpha;
        // The slab's own z, so the texture sticks to the surface as the tube scrolls.
        out->texCoord[0] = in[0];
        out->texCoord[1] = in[1];
        out->texCoord[2] = 0.8f * in[2];
    }
    return vertexCount * static_cast<int>(sizeof(ShadedVertex));
}

int shadeSlab(const BlobTriangle* slab, ShadedVertex* out, int freshness, int band,
              int vertexCount, float zShift) {
    return shadeSlabAt(BeatTime(), slab, out, freshness, band, vertexCount, zShift);
}

int composeTube(ParticleBolb* blob, float t) {
    SlabRing* ring = blob->slabRing;
    if (!ring || !BlobVertexArray) return 0;
    ring->advanceTo(t, nullptr);
    // Places the ring's newest slab just past z = slabsShown and scrolls the tube towards
    // smaller z as the clock grows.
    const float zShift = static_cast<float>(blob->slabsShown) - t / blob->timeStep;
    const bool shaded = SceneParams.ParticleSceneEnabled;
    ShadedVertex* out = BlobVertexArray;
    int triangles = 0;
    for (int i = 0; i < blob->slabsShown; ++i) {
        const int slot = ring->slotBefore(i);
        int count = ring->slotBytes[slot] / static_cast<int>(sizeof(BlobTriangle));
        // The array holds BLOB_VERTEX_ARRAY_TRIANGLES: a larger tube loses its oldest part.
        const int room = BLOB_VERTEX_ARRAY_TRIANGLES - triangles;
        if (count > room) count = room;
        if (count == 0) continue;
        const BlobTriangle* slab = ring->slotStart[slot];
        int bytes;
        if (shaded) {
            const int band = (blob->sliceIndex - i + 100) / 5;
            bytes = shadeSlab(slab, out, blob->slabsShown - i, band, 3 * count, zShift);
        } else {
            bytes = copySlab(slab, 3 * count, out, zShift);
        }
        out += bytes / static_cast<int>(sizeof(ShadedVertex));
        triangles += count;
    }
    return triangles;
}
