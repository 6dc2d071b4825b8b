// Files of the data directory: the path rule and whole-file reads. A missing file is a
// start-up failure: its "file not found" box (caption "Fatal error") and a quit request.
#pragma once
#include <cstddef>
#include <cstdio>

constexpr size_t DATA_PATH_CAPACITY = 128;  // the whole path, terminator included

// Writes the data directory (platform::dataDirectory: "data" and the platform's path
// separator) + name into `path` (DATA_PATH_CAPACITY bytes), cut short if longer.
void DataFilePath(const char* name, char* path);

// Opens data/<name> with mode "rb", its path written into `path` (DATA_PATH_CAPACITY
// bytes), and positions it at its start with its size in *size (-1 when the size cannot be
// told). When it cannot be opened: the box "file not found: "<path>"" with caption
// "Fatal error", a quit request, and null.
std::FILE* OpenDataFile(const char* name, char* path, long* size);

// A file's bytes in a malloc'ed buffer owned by the caller (FreeDataFile); bytes is null
// when the file could not be opened or read.
struct DataFile {
    unsigned char* bytes;
    size_t size;
};

// Reads data/<name> whole. When it cannot be opened: the box "file not found: "<path>""
// with caption "Fatal error", a quit request, and an empty result.
DataFile ReadDataFile(const char* name);
void FreeDataFile(DataFile& file);
