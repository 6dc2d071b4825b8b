// The model file: the checks loadVtxModel makes on the bytes of "ufo.vtx"
// (vtxGroupsFit), then countVtxGroups and the walk the UFO scene makes over every vertex
// of the counted groups. Bytes go into a block of exactly their size, so any read or
// write past the file's end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/vtx.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(bytes, data, size);

    const bool fits = vtxGroupsFit(bytes, size);
    const int32_t groups = countVtxGroups(bytes, size);
    FUZZ_CHECK(groups >= 0);
    FUZZ_CHECK(!fits || groups >= 1);
    if (size >= VTX_GROUP_HEADER_BYTES) FUZZ_CHECK(vtxGroupAt(bytes, 0)->groupCount == groups);

    size_t offset = 0;
    float sum = 0.0f;
    for (int32_t g = 0; g < groups; ++g, offset = vtxNextGroup(bytes, offset)) {
        const int32_t triangles = vtxGroupAt(bytes, offset)->triangleCount;
        FUZZ_CHECK(triangles >= 0);
        const VtxVertex* v = vtxGroupVertices(bytes, offset);
        for (int32_t k = 0; k < 3 * triangles; ++k) sum += v[k].x + v[k].nx + v[k].u;
        FUZZ_CHECK(vtxNextGroup(bytes, offset) <= size);
    }
    FUZZ_CHECK(!fits || offset == size);
    volatile float keep = sum;  // the reads above must not be optimised away
    (void)keep;
    std::free(bytes);
    return 0;
}
