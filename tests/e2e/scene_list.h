// Reads the program's list of the show's parts (vornikel --list-scenes), so that the
// tests that walk the show take its parts and their beats from the program.
#pragma once
#include <string>
#include <vector>

struct ListedPart {
    std::string name;
    float first = 0, last = 0, still = 0;  // beats: the part runs from first up to last
    std::vector<std::string> draws;         // scene names in drawing order
};

// Parses the output of --list-scenes (one part per line). False, with *error saying which
// line, when a part's line lacks a field or the list holds no part.
bool parseSceneList(const std::string& json, std::vector<ListedPart>* parts, std::string* error);

