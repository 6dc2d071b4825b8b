// The editable triangle mesh: vertices, faces with their normals, the edge list with the
// faces on either side, seams that tie edges split by duplicated vertices, part frames and
// materials with the index ranges they cover. Built by the primitive generators, read and
// built by the solid modelling, drawn by the UFO hull.
//
// Ownership: a Mesh owns every array, frame and material it points at; create with `new`,
// release with `delete`. Every array is one zero-filled heap block, null when its count is 0.
// All index ranges (frames, materials) are exclusive end indices, so concatenation only
// adds offsets.
#pragma once
#include <cstdint>

#include "mesh/vector.h"

struct Vertex {
    Vec3 position;
    Vec3 normal;
    float u, v;
};

struct FaceNormal {
    float x, y, z, w;  // w is 0 from every writer
};

// face1 is -1 when the edge borders a single face.
struct Edge {
    int32_t from, to, face0, face1;
};

// marks: bits 0-29 carry a tag that survives the boolean difference; bits 30-31 are the
// difference's temporary marks and are 0 outside it.
struct Face {
    int32_t a, b, c, marks;
};

// Two edges on the same line of the surface over duplicated vertices, running the same way
// (from with from, to with to). `edge` carries SEAM_SMOOTH in bit 31; bits 0-29 are the index.
struct Seam {
    int32_t edge, partner;
};

constexpr int32_t SEAM_SMOOTH = INT32_MIN;          // bit 31 of Seam::edge
constexpr int32_t INDEX_MASK = 0x3FFFFFFF;          // bits 0-29 of a flagged index word

// A part's local frame: each row x, y, z and a fourth component (0 from the generators).
struct Frame {
    float origin[4];
    float axisX[4];
    float axisY[4];
    float axisZ[4];
};

struct MaterialTag {
    uint32_t key;  // a four-character code
    int32_t value;
};

constexpr uint32_t TAG_PART = 0x70617274;  // 'part': the material's index within its primitive
constexpr uint32_t NO_TEXTURE = 0xFFFFFFFFu;

struct TextureLayer {
    int32_t width, height, reserved1, reserved2;
    uint32_t texture;  // an OpenGL texture name, NO_TEXTURE when none
};

// Colours, layer sizes and reserved words are carried through copies and merges only.
struct Material {
    int32_t tagCount;
    int32_t tagCapacity;
    MaterialTag* tags;  // zero-filled block of tagCapacity entries
    float colors[6][4];
    TextureLayer layers[3];

    Material();
    // Copies tags, colours and layer sizes; the copy's layers have no textures, so texture
    // names are never shared between materials.
    Material(const Material& source);
    Material& operator=(const Material&) = delete;
    // Deletes the layer textures (layers 2, 1, 0) through deleteMaterialTexture.
    ~Material();

    // Appends (key, value), growing the block by 8 entries whenever tagCount is a multiple
    // of 8 (so the first tag already grows it to 16). Returns the new tagCount.
    int32_t addTag(uint32_t key, int32_t value);
};

// Releases one OpenGL texture name of a material layer. The mesh engine has no OpenGL of
// its own: whoever puts textures into layers sets this (null: names are not released).
extern void (*deleteMaterialTexture)(uint32_t texture);

enum PrimitiveType : int32_t {
    Empty = 0,
    Box = 1,
    Sphere = 2,
    Cylinder = 3,
    Tube = 4,
    Capsule = 5,
};

// The axis of every primitive is z through `center`. Slices divide the full turn, stacks
// the height, rings a quarter circle of latitude; every count must be at least 1.
struct SphereParams {
    Vec3 center;
    float radius;
    int32_t slices, rings;
};

struct BoxParams {
    Vec3 center;
    Vec3 halfSize;
    int32_t divisions[3];  // along x, y, z
};

// Cylinder: radii, height, slices, stacks. Tube: also both thicknesses. Capsule:
// radiusBottom (its radius), height (the straight part), slices, stacks, capRings.
struct AxialParams {
    Vec3 center;
    float radiusBottom, radiusTop, height, thicknessBottom, thicknessTop;
    int32_t slices, stacks, capRings;
};

// One buffer for every description; all layouts begin with `center`.
union PrimitiveParams {
    SphereParams sphere;
    BoxParams box;
    AxialParams axial;
};

struct Mesh {
    Vertex* vertices;
    FaceNormal* faceNormals;  // one per face
    Edge* edges;
    Face* faces;
    Seam* seams;
    int32_t vertexCount;
    int32_t edgeCount;
    int32_t faceCount;
    int32_t seamCount;
    Frame** frames;
    int32_t* frameFaceEnds;
    int32_t frameCount;
    Material** materials;
    int32_t* materialFaceEnds;
    int32_t* materialVertexEnds;
    int32_t* materialEdgeEnds;
    int32_t materialCount;
    // Scratch of the edge-face test: the last hit interpolated over the tested face of
    // this mesh and along the tested edge of the other mesh, and the edge parameter.
    Vertex hitOnFace;
    Vertex hitOnEdge;
    float hitT;

    // An empty mesh: null arrays, counts 0.
    Mesh();
    // Runs the generator of `type` on the description. Empty, any type outside 1-5 and a
    // description with a count below 1 (or too large to index) leave the mesh empty.
    Mesh(const PrimitiveParams* params, PrimitiveType type);
    Mesh(const Mesh& source);  // deep copy; the scratch fields are not copied
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh();

    // Allocates every array zero-filled at the given counts (null for a count of 0),
    // frames and materials as null pointers for the caller to fill.
    void allocate(int32_t vertices, int32_t faces, int32_t edges, int32_t seams, int32_t frames,
                  int32_t materials);

    void translate(Vec3 offset);  // positions and frame origins
    // Positions and frames multiply by the factors; normals by their reciprocals and are
    // made unit length again. Face normals are left as they were.
    void scale(Vec3 factors);
    // Turns by -angle about z: x' = x*c + y*s, y' = y*c - x*s, on positions, normals, face
    // normals and frame rows.
    void rotateZ(float angle);

    // Face normal i = unit((B - A) x (C - A)); the fourth float is left alone.
    void computeFaceNormals();
    // Each vertex normal = unit(sum of the normals of the faces using it, plus, for every
    // smooth seam touching it, those of the faces using its partner vertex). No weighting.
    void computeVertexNormals();
};

// Concatenation: first's elements first, second's shifted by first's counts. Inputs untouched.
Mesh* mergeMeshes(const Mesh& first, const Mesh& second);
