// Shared by the Windows tests: where the build put the run folder and the host-made
// reference files (beside the test program), and small file helpers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The folder of the test program with a trailing backslash ("" when unknown).
std::string testProgramDirectory();
// build-windows\run\ and build-windows\reference\ as seen from the test program.
std::string runDirectory();
std::string referenceDirectory();

std::vector<uint8_t> readWholeFile(const std::string& path);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// A new empty folder under the temporary folder, with a trailing backslash.
std::string makeTemporaryFolder(const char* prefix);
