#include "assets/data_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

void DataFilePath(const char* name, char* path) {
    std::snprintf(path, DATA_PATH_CAPACITY, "%s%s", platform::dataDirectory(), name);
}

std::FILE* OpenDataFile(const char* name, char* path, long* size) {
    DataFilePath(name, path);
    *size = -1;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        char message[DATA_PATH_CAPACITY + 32];
        std::snprintf(message, sizeof message, "file not found: \"%s\"", path);
        platform::fatalError(message);
        return nullptr;
    }
    if (std::fseek(file, 0, SEEK_END) == 0) *size = std::ftell(file);
    if (*size >= 0 && std::fseek(file, 0, SEEK_SET) != 0) *size = -1;
    return file;
}

DataFile ReadDataFile(const char* name) {
    char path[DATA_PATH_CAPACITY];
    long size = -1;
    std::FILE* file = OpenDataFile(name, path, &size);
    if (!file) return DataFile{nullptr, 0};
    DataFile result{nullptr, 0};
    errno = 0;
    if (size >= 0) {
        // One spare byte so an empty file still gets a buffer of its own.
        unsigned char* bytes = static_cast<unsigned char*>(std::malloc(size_t(size) + 1));
        if (bytes && std::fread(bytes, 1, size_t(size), file) == size_t(size)) {
            result = DataFile{bytes, size_t(size)};
        } else {
            std::free(bytes);
        }
    }
    if (!result.bytes) {
        // Opened but unreadable (a folder of that name, an I/O error): the caller goes on
        // without the data, so this line is the only trace of it.
        std::fprintf(stderr, "vornikel: %s: cannot be read (%s)\n", path,
                     errno ? std::strerror(errno) : "unknown size");
        std::fflush(stderr);
    }
    std::fclose(file);
    return result;
}

void FreeDataFile(DataFile& file) {
    std::free(file.bytes);
    file = DataFile{nullptr, 0};
}
