#include "assets/vtx.h"

#include <cstdio>
#include <cstring>

#include "assets/data_file.h"
#include "shell/aligned.h"

namespace {
int32_t readInt32(const unsigned char* bytes) {
    int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
}  // namespace

bool vtxGroupsFit(const unsigned char* bytes, size_t size) {
    if (!bytes || size < VTX_GROUP_HEADER_BYTES) return false;
    size_t offset = 0;
    while (offset < size) {
        if (size - offset < VTX_GROUP_HEADER_BYTES) return false;
        int32_t triangles = readInt32(bytes + offset);
        if (triangles < 0) return false;
        size_t groupBytes = VTX_GROUP_HEADER_BYTES + VTX_TRIANGLE_BYTES * size_t(triangles);
        if (groupBytes > size - offset) return false;
        offset += groupBytes;
    }
    return true;
}

int32_t countVtxGroups(unsigned char* bytes, size_t size) {
    int32_t groups = 0;
    size_t offset = 0;
    while (offset < size && size - offset >= VTX_GROUP_HEADER_BYTES) {
        int32_t triangles = readInt32(bytes + offset);
        if (triangles < 0) break;
        size_t groupBytes = VTX_GROUP_HEADER_BYTES + VTX_TRIANGLE_BYTES * size_t(triangles);
        if (groupBytes > size - offset) break;
        offset += groupBytes;
        ++groups;
    }
    if (size >= VTX_GROUP_HEADER_BYTES) {
        std::memcpy(bytes + offsetof(VtxGroupHeader, groupCount), &groups, sizeof groups);
    }
    return groups;
}

VtxModel loadVtxModel() {
    char path[DATA_PATH_CAPACITY];
    DataFilePath("ufo.vtx", path);
    char message[DATA_PATH_CAPACITY + 96];
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::snprintf(message, sizeof message, "file not found: \"%s\"", path);
        ReportFatalError(message);
        return VtxModel{nullptr, 0};
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    bool readable = size >= 0 && size <= INT32_MAX && std::fseek(file, 0, SEEK_SET) == 0;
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
        std::snprintf(message, sizeof message,
                      "damaged model file: \"%s\" (its triangle groups do not fill it exactly)",
                      path);
        ReportFatalError(message);
        return VtxModel{nullptr, 0};
    }
    return VtxModel{bytes, int32_t(size)};
}
