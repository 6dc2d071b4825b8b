// The saucer model file "ufo.vtx": triangle groups back to back, in the exact interleaved
// layout the UFO scene hands to OpenGL. The model is never converted; it stays the bytes
// of the file.
//
// Group layout (all fields 32-bit little-endian; 32 + 96*T bytes):
//   offset 0   int32 triangleCount (T)
//   offset 4   24 bytes, not read
//   offset 28  int32 groupCount: in the first group, the number of groups (written by
//              countVtxGroups); in the others not read
//   offset 32  3*T VtxVertex records, three per triangle, in drawing order
#pragma once
#include <cstddef>
#include <cstdint>

struct VtxVertex {
    float x, y, z;     // position
    float nx, ny, nz;  // unit normal, drawn as the vertex colour's red, green, blue
    float u, v;        // texture coordinate; u is also the colour's alpha
};
static_assert(sizeof(VtxVertex) == 32, "VtxVertex is the file's 32-byte vertex record");

struct VtxGroupHeader {
    int32_t triangleCount;
    int32_t unused[6];
    int32_t groupCount;
};
static_assert(sizeof(VtxGroupHeader) == 32, "VtxGroupHeader is the file's 32-byte group header");

constexpr size_t VTX_GROUP_HEADER_BYTES = 32;
constexpr size_t VTX_TRIANGLE_BYTES = 96;  // three VtxVertex records

// The whole file: `bytes` is a block from AllocAligned (alignment 128) of `size` bytes,
// released with FreeAligned by its owner. bytes is null when loading failed.
struct VtxModel {
    unsigned char* bytes;
    int32_t size;
};

// Reads "ufo.vtx" from the data directory. A missing file shows "file not found" and a
// file whose groups do not add up to exactly its size shows a damaged-model message;
// both with the caption "Fatal error", followed by a quit request, and give {null, 0}.
VtxModel loadVtxModel();

// True when the groups of `bytes` tile its `size` exactly: every triangleCount is
// non-negative and every group ends within the file, the last one exactly at its end,
// and there is at least one group.
bool vtxGroupsFit(const unsigned char* bytes, size_t size);

// Walks the groups from offset 0 and stores their number into the first group's
// groupCount; returns it. Only whole groups are counted, so a damaged buffer is never
// read past its end (and nothing is stored into a buffer shorter than one header).
int32_t countVtxGroups(unsigned char* bytes, size_t size);

// Group access for walking a counted model: the group header at `offset`, its first
// vertex, and the offset of the next group.
inline VtxGroupHeader* vtxGroupAt(unsigned char* bytes, size_t offset) {
    return reinterpret_cast<VtxGroupHeader*>(bytes + offset);
}
inline VtxVertex* vtxGroupVertices(unsigned char* bytes, size_t offset) {
    return reinterpret_cast<VtxVertex*>(bytes + offset + VTX_GROUP_HEADER_BYTES);
}
inline size_t vtxNextGroup(const unsigned char* bytes, size_t offset) {
    const VtxGroupHeader* group = reinterpret_cast<const VtxGroupHeader*>(bytes + offset);
    return offset + VTX_GROUP_HEADER_BYTES + VTX_TRIANGLE_BYTES * size_t(group->triangleCount);
}
