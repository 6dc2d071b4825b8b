// Mesh and material records: creation, copies, merges, transforms and release.
#include "mesh/mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

void (*deleteMaterialTexture)(uint32_t texture) = nullptr;

namespace {
// The blocks come from calloc and must go back through std::free, while the Frame and Material
// objects they point at use new and delete. A negative count gives null, like 0.
template <typename T>
T* allocZeroed(int32_t count) {
    if (count <= 0) return nullptr;
    return static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
}

template <typename T>
void copyArray(T* target, const T* source, int32_t count) {
    // Empty arrays are null, and memcpy must not get a null pointer even for zero bytes. The copy
    // is bytewise, so arrays of owning pointers are cloned element by element instead.
    if (count > 0) std::memcpy(target, source, static_cast<size_t>(count) * sizeof(T));
}

const float MATERIAL_COLORS[6][4] = {
    {0.25f, 0.25f, 0.25f, 1.0f}, {0.75f, 0.75f, 0.75f, 1.0f}, {0.75f, 0.75f, 0.75f, 1.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},    {0.75f, 0.75f, 0.75f, 1.0f}, {0.75f, 0.75f, 0.75f, 1.0f},
};
}  // namespace

// ---- Material -------------------------------------------------------------------------

Material::Material() : tagCount(0), tagCapacity(8), tags(allocZeroed<MaterialTag>(8)) {
    std::memcpy(colors, MATERIAL_COLORS, sizeof colors);
    // The texture must start as NO_TEXTURE rather than 0, because the destructor passes any other
    // value to deleteMaterialTexture.
    for (TextureLayer& layer : layers) layer = TextureLayer{256, 256, 0, 0, NO_TEXTURE};
}

// The copy keeps the source's full capacity, not just room for its tags. addTag looks only at
// tagCount to decide on growth, so a copy with 3 tags in a block of 3 would be written past its
// end by the next tag.
Material::Material(const Material& source)
    : tagCount(source.tagCount),
      tagCapacity(source.tagCapacity),
      tags(allocZeroed<MaterialTag>(source.tagCapacity)) {
    copyArray(tags, source.tags, source.tagCount);
    std::memcpy(colors, source.colors, sizeof colors);
    for (int i = 0; i < 3; ++i) {
        layers[i] = source.layers[i];
        // The assignment above also copied the texture name. Left in place, it would be deleted by
        // the destructors of both materials.
        layers[i].texture = NO_TEXTURE;
    }
}

Material::~Material() {
    for (int i = 2; i >= 0; --i)
        if (layers[i].texture != NO_TEXTURE && deleteMaterialTexture)
            deleteMaterialTexture(layers[i].texture);
    std::free(tags);
}

// Growth moves the tags to a new block, so pointers into the old one become invalid. The first tag
// raises the capacity from 8 to 16 and the ninth from 16 to 24, which leaves at least 8 free
// entries after each call.
int32_t Material::addTag(uint32_t key, int32_t value) {
    if (tagCount % 8 == 0) {
        MaterialTag* grown = allocZeroed<MaterialTag>(tagCapacity + 8);
        copyArray(grown, tags, tagCount);
        std::free(tags);
        tags = grown;
        tagCapacity += 8;
    }
    tags[tagCount] = MaterialTag{key, value};
    return ++tagCount;
}

// ---- Mesh -----------------------------------------------------------------------------

Mesh::Mesh()
    : vertices(nullptr),
      faceNormals(nullptr),
      edges(nullptr),
      faces(nullptr),
      seams(nullptr),
      vertexCount(0),
      edgeCount(0),
      faceCount(0),
      seamCount(0),
      frames(nullptr),
      frameFaceEnds(nullptr),
      frameCount(0),
      materials(nullptr),
      materialFaceEnds(nullptr),
      materialVertexEnds(nullptr),
      materialEdgeEnds(nullptr),
      materialCount(0),
      hitOnFace(),
      hitOnEdge(),
      hitT(0.0f) {}

// Overwrites the array pointers without freeing what they held, so it must run on an empty mesh,
// as it does in the copy constructor and mergeMeshes.
void Mesh::allocate(int32_t vertexTotal, int32_t faceTotal, int32_t edgeTotal, int32_t seamTotal,
                    int32_t frameTotal, int32_t materialTotal) {
    vertexCount = vertexTotal;
    faceCount = faceTotal;
    edgeCount = edgeTotal;
    seamCount = seamTotal;
    frameCount = frameTotal;
    materialCount = materialTotal;
    vertices = allocZeroed<Vertex>(vertexTotal);
    faceNormals = allocZeroed<FaceNormal>(faceTotal);
    edges = allocZeroed<Edge>(edgeTotal);
    faces = allocZeroed<Face>(faceTotal);
    seams = allocZeroed<Seam>(seamTotal);
    frames = allocZeroed<Frame*>(frameTotal);
    frameFaceEnds = allocZeroed<int32_t>(frameTotal);
    materials = allocZeroed<Material*>(materialTotal);
    materialFaceEnds = allocZeroed<int32_t>(materialTotal);
    materialVertexEnds = allocZeroed<int32_t>(materialTotal);
    materialEdgeEnds = allocZeroed<int32_t>(materialTotal);
}

// Delegating to Mesh() completes the object before the body runs. If a later new throws, the
// destructor therefore still runs, and the frame and material entries not yet filled are null,
// which delete ignores.
Mesh::Mesh(const Mesh& source) : Mesh() {
    allocate(source.vertexCount, source.faceCount, source.edgeCount, source.seamCount,
             source.frameCount, source.materialCount);
    copyArray(vertices, source.vertices, vertexCount);
    copyArray(faces, source.faces, faceCount);
    copyArray(faceNormals, source.faceNormals, faceCount);
    copyArray(edges, source.edges, edgeCount);
    copyArray(seams, source.seams, seamCount);
    copyArray(frameFaceEnds, source.frameFaceEnds, frameCount);
    copyArray(materialFaceEnds, source.materialFaceEnds, materialCount);
    copyArray(materialVertexEnds, source.materialVertexEnds, materialCount);
    copyArray(materialEdgeEnds, source.materialEdgeEnds, materialCount);
    for (int32_t i = 0; i < frameCount; ++i) frames[i] = new Frame(*source.frames[i]);
    for (int32_t i = 0; i < materialCount; ++i) materials[i] = new Material(*source.materials[i]);
}

// The objects are deleted before the pointer arrays that lead to them are freed. Deleting a
// material can call deleteMaterialTexture, so that hook must still be usable when a mesh with
// textures is released.
Mesh::~Mesh() {
    std::free(frameFaceEnds);
    for (int32_t i = 0; i < frameCount; ++i) delete frames[i];
    std::free(frames);
    std::free(materialFaceEnds);
    std::free(materialVertexEnds);
    std::free(materialEdgeEnds);
    for (int32_t i = 0; i < materialCount; ++i) delete materials[i];
    std::free(materials);
    std::free(vertices);
    std::free(edges);
    std::free(faces);
    std::free(seams);
    std::free(faceNormals);
}

Mesh* mergeMeshes(const Mesh& first, const Mesh& second) {
    Mesh* result = new Mesh();
    result->allocate(first.vertexCount + second.vertexCount, first.faceCount + second.faceCount,
                     first.edgeCount + second.edgeCount, first.seamCount + second.seamCount,
                     first.frameCount + second.frameCount,
                     first.materialCount + second.materialCount);
    // Indices in second count from the start of its own arrays. Behind first's elements, its
    // vertex indices grow by V, its edge indices by E and its face indices by F.
    const int32_t V = first.vertexCount, E = first.edgeCount, F = first.faceCount;
    const int32_t frameBase = first.frameCount, materialBase = first.materialCount;

    copyArray(result->vertices, first.vertices, first.vertexCount);
    copyArray(result->vertices + V, second.vertices, second.vertexCount);
    copyArray(result->faceNormals, first.faceNormals, first.faceCount);
    copyArray(result->faceNormals + F, second.faceNormals, second.faceCount);

    copyArray(result->faces, first.faces, first.faceCount);
    for (int32_t i = 0; i < second.faceCount; ++i) {
        const Face& f = second.faces[i];
        // With V = 8, the face (0, 1, 2) becomes (8, 9, 10). marks holds bits, not an index, so it
        // is copied unchanged.
        result->faces[F + i] = Face{f.a + V, f.b + V, f.c + V, f.marks};
    }
    copyArray(result->edges, first.edges, first.edgeCount);
    for (int32_t i = 0; i < second.edgeCount; ++i) {
        const Edge& e = second.edges[i];
        // The -1 of a border edge must not be shifted: with F = 12 it would become 11, a real face
        // of first.
        result->edges[E + i] = Edge{e.from + V, e.to + V, e.face0 + F, e.face1 == -1 ? -1 : e.face1 + F};
    }
    copyArray(result->seams, first.seams, first.seamCount);
    // With E = 18, a smooth seam on edge 4 becomes a smooth seam on edge 22. The shifted index
    // must stay within INDEX_MASK, or it would run into the bits above.
    for (int32_t i = 0; i < second.seamCount; ++i) {
        const Seam& s = second.seams[i];
        // The flag bits sit above the index, so the addition keeps them.
        result->seams[first.seamCount + i] = Seam{s.edge + E, s.partner + E};
    }

    copyArray(result->frameFaceEnds, first.frameFaceEnds, first.frameCount);
    for (int32_t i = 0; i < first.frameCount; ++i) result->frames[i] = new Frame(*first.frames[i]);
    for (int32_t i = 0; i < second.frameCount; ++i) {
        result->frames[frameBase + i] = new Frame(*second.frames[i]);
        // With F = 12, a frame of second that ended at face 6 now ends at face 18.
        result->frameFaceEnds[frameBase + i] = second.frameFaceEnds[i] + F;
    }

    copyArray(result->materialFaceEnds, first.materialFaceEnds, first.materialCount);
    copyArray(result->materialVertexEnds, first.materialVertexEnds, first.materialCount);
    copyArray(result->materialEdgeEnds, first.materialEdgeEnds, first.materialCount);
    for (int32_t i = 0; i < first.materialCount; ++i)
        result->materials[i] = new Material(*first.materials[i]);
    // Each kind of range end moves by its own base, so the three offsets must not be swapped. The
    // cloned materials have no textures; the inputs keep theirs.
    for (int32_t i = 0; i < second.materialCount; ++i) {
        result->materials[materialBase + i] = new Material(*second.materials[i]);
        result->materialFaceEnds[materialBase + i] = second.materialFaceEnds[i] + F;
        result->materialEdgeEnds[materialBase + i] = second.materialEdgeEnds[i] + E;
        result->materialVertexEnds[materialBase + i] = second.materialVertexEnds[i] + V;
    }
    return result;
}

// Frame axes, normals and face normals are directions, which a shift does not change.
void Mesh::translate(Vec3 offset) {
    for (int32_t i = 0; i < vertexCount; ++i) {
        Vec3& p = vertices[i].position;
        p.x = p.x + offset.x;
        p.y = p.y + offset.y;
        p.z = p.z + offset.z;
    }
    for (int32_t i = 0; i < frameCount; ++i) {
        float* origin = frames[i]->origin;
        origin[0] = origin[0] + offset.x;
        origin[1] = origin[1] + offset.y;
        origin[2] = origin[2] + offset.z;
    }
}

void Mesh::scale(Vec3 factors) {
    // Multiplying by the reciprocals keeps normals perpendicular to the stretched surface. With
    // factors (2, 1, 1), the normal (0.707, 0.707, 0) becomes (0.354, 0.707, 0), then (0.447,
    // 0.894, 0) at unit length. The factors must not be 0, since the reciprocal would be infinite.
    const float rx = 1.0f / factors.x, ry = 1.0f / factors.y, rz = 1.0f / factors.z;
    for (int32_t i = 0; i < vertexCount; ++i) {
        Vertex& v = vertices[i];
        v.position.x = v.position.x * factors.x;
        v.position.y = v.position.y * factors.y;
        v.position.z = v.position.z * factors.z;
        v.normal.x = v.normal.x * rx;
        v.normal.y = v.normal.y * ry;
        v.normal.z = v.normal.z * rz;
        normalize(v.normal);
    }
    for (int32_t i = 0; i < frameCount; ++i) {
        // The axes take the scale and are not made unit length again: with factors (2, 1, 1), the
        // axis (1, 0, 0) becomes (2, 0, 0).
        float* rows[4] = {frames[i]->origin, frames[i]->axisX, frames[i]->axisY, frames[i]->axisZ};
        for (float* row : rows) {
            row[0] = row[0] * factors.x;
            row[1] = row[1] * factors.y;
            row[2] = row[2] * factors.z;
        }
    }
}

namespace {
// Both results are computed before either is stored, because the new y still needs the old x.
inline void turnPair(float& x, float& y, float c, float s) {
    const float turnedX = x * c + y * s;
    const float turnedY = y * c - x * s;
    x = turnedX;
    y = turnedY;
}
}  // namespace

// A quarter turn gives c = 0 and s = 1 up to rounding, so the point (1, 0) goes to (0, -1). A
// rotation preserves lengths, so the normals are not normalized again and the face normals need no
// recomputing.
void Mesh::rotateZ(float angle) {
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    for (int32_t i = 0; i < vertexCount; ++i) {
        turnPair(vertices[i].position.x, vertices[i].position.y, c, s);
        turnPair(vertices[i].normal.x, vertices[i].normal.y, c, s);
    }
    for (int32_t i = 0; i < faceCount; ++i) turnPair(faceNormals[i].x, faceNormals[i].y, c, s);
    for (int32_t i = 0; i < frameCount; ++i) {
        // Unlike in translate, the axes change along with the origin, because a turn also affects
        // directions. The z and fourth components stay as they are.
        float* rows[4] = {frames[i]->origin, frames[i]->axisX, frames[i]->axisY, frames[i]->axisZ};
        for (float* row : rows) turnPair(row[0], row[1], c, s);
    }
}
