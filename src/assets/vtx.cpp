/*
 * Loads the saucer model as one aligned block and checks its triangle groups. A single
 * bounds-checked walk over the group headers serves both acceptance, which compares where the walk
 * stopped with the size, and counting. Loading does not count, so the first groupCount keeps the
 * file's value until countVtxGroups runs.
 */
#include "assets/vtx.h"

#include <cstdio>
#include <cstring>

#include "assets/data_file.h"
#include "platform/platform.h"
#include "shell/aligned.h"

namespace {
int32_t readInt32(const unsigned char* bytes) {
    int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Walks the whole groups from offset 0, stopping at the first one that has a negative
// triangleCount or runs past `size`. Returns how many there are; *end is where the last
// of them ends.
int32_t walkWholeGroups(const unsigned char* bytes, size_t size, size_t* end) {
    int32_t groups = 0;
    size_t offset = 0;
    while (size - offset >= VTX_GROUP_HEADER_BYTES) {
        int32_t triangles = readInt32(bytes + offset);
        // Tested before the conversion to size_t, which would turn -1 into a huge count.
        if (triangles < 0) break;
        size_t groupBytes = VTX_GROUP_HEADER_BYTES + VTX_TRIANGLE_BYTES * size_t(triangles);
        // Two triangles need 32 + 96 * 2 = 224 bytes. Comparing with the bytes left keeps offset
        // within size, so the loop's subtraction cannot wrap.
        if (groupBytes > size - offset) break;
        offset += groupBytes;
        ++groups;
    }
    *end = offset;
    return groups;
}
}  // namespace

bool vtxGroupsFit(const unsigned char* bytes, size_t size) {
    if (!bytes || size < VTX_GROUP_HEADER_BYTES) return false;
    size_t end = 0;
    walkWholeGroups(bytes, size, &end);
    // A tail shorter than a header also fails: 230 bytes holding one 224-byte group stop at 224.
    return end == size;
}

int32_t countVtxGroups(unsigned char* bytes, size_t size) {
    size_t end = 0;
    int32_t groups = walkWholeGroups(bytes, size, &end);
    // A damaged first group still gets a count of 0 stored.
    if (size >= VTX_GROUP_HEADER_BYTES) {
        std::memcpy(bytes + offsetof(VtxGroupHeader, groupCount), &groups, sizeof groups);
    }
    return groups;
}

VtxModel loadVtxModel() {
    char path[DATA_PATH_CAPACITY];
    long size = -1;
    std::FILE* file = OpenDataFile("ufo.vtx", path, &size);
    if (!file) return VtxModel{nullptr, 0};
    // VtxModel holds its size as int32_t, so a larger file is refused before allocation.
    bool readable = size >= 0 && size <= INT32_MAX;
    unsigned char* bytes = nullptr;
    if (readable) {
        bytes = static_cast<unsigned char*>(AllocAligned(128, size_t(size)));
        if (!bytes) {  // AllocAligned has already reported it
            std::fclose(file);
            return VtxModel{nullptr, 0};
        }
        readable = std::fread(bytes, 1, size_t(size), file) == size_t(size);
    }
    std::fclose(file);
    if (!readable || !vtxGroupsFit(bytes, size_t(size))) {
        if (bytes) FreeAligned(bytes);
        char message[DATA_PATH_CAPACITY + 96];
        std::snprintf(message, sizeof message,
                      "damaged model file: \"%s\" (its triangle groups do not fill it exactly)",
                      path);
        platform::fatalError(message);
        return VtxModel{nullptr, 0};
    }
    return VtxModel{bytes, int32_t(size)};
}
