/*
 * Picks the parts out of the printed list by plain text search, without a JSON parser.
 * parseSceneList goes through the text line by line, and the helpers each look up one key in the
 * current line, so the order of the keys does not matter. The spacing does: a key must be followed
 * by a colon and exactly one space.
 */
#include "scene_list.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {
// The text of the string value of "key" in `line` (false when absent).
bool stringField(const std::string& line, const std::string& key, std::string* value) {
    const std::string marker = "\"" + key + "\": \"";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return false;
    const size_t start = at + marker.size();
    const size_t end = line.find('"', start);
    if (end == std::string::npos) return false;
    *value = line.substr(start, end - start);
    return true;
}

bool numberField(const std::string& line, const std::string& key, float* value) {
    const std::string marker = "\"" + key + "\": ";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return false;
    const char* start = line.c_str() + at + marker.size();
    char* end = nullptr;
    *value = std::strtof(start, &end);
    // strtof leaves end at start when it finds no number, so "first": null counts as a missing
    // field.
    return end != start;
}

// The strings of the array value of "key".
bool stringArray(const std::string& line, const std::string& key, std::vector<std::string>* values) {
    const std::string marker = "\"" + key + "\": [";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return false;
    const size_t close = line.find(']', at);
    if (close == std::string::npos) return false;
    size_t pos = at + marker.size();
    while (true) {
        const size_t open = line.find('"', pos);
        // A quote past the bracket belongs to a later field. An empty array ends here at once and
        // still succeeds.
        if (open == std::string::npos || open > close) break;
        const size_t end = line.find('"', open + 1);
        values->push_back(line.substr(open + 1, end - open - 1));
        pos = end + 1;
    }
    return true;
}
}  // namespace

bool parseSceneList(const std::string& json, std::vector<ListedPart>* parts, std::string* error) {
    parts->clear();
    std::istringstream lines(json);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines without a name, such as the enclosing brackets, are skipped, not refused.
        if (line.find("\"name\":") == std::string::npos) continue;
        ListedPart part;
        if (!stringField(line, "name", &part.name) || !numberField(line, "first", &part.first) ||
            !numberField(line, "last", &part.last) || !numberField(line, "still", &part.still) ||
            !stringArray(line, "draws", &part.draws)) {
            *error = "a part's line lacks a field: " + line;
            // Parts read from earlier lines stay in *parts after this failure.
            return false;
        }
        parts->push_back(part);
    }
    if (parts->empty()) {
        *error = "no part in the list:\n" + json;
        return false;
    }
    return true;
}

