// --list-scenes: the scene table's parts and drawing order as JSON.
#include <cstdio>
#include <string>

#include "scenes/scene_list.h"

namespace {
// Names are plain lower-case words: nothing in them needs escaping.
void appendName(std::string* out, const char* name) {
    *out += '"';
    *out += name;
    *out += '"';
}

// Beats as the shortest decimal that reads back as the same float.
void appendBeat(std::string* out, float beat) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(beat));
    *out += text;
}
}  // namespace

std::string sceneListJson() {
    std::string out = "{\"drawing_order\": [";
    int sceneCount = 0;
    const char* const* names = sceneNames(&sceneCount);
    for (int i = 0; i < sceneCount; ++i) {
        if (i) out += ", ";
        appendName(&out, names[i]);
    }
    out += "],\n \"scenes\": [\n";
    int partCount = 0;
    const ShowPart* parts = showParts(&partCount);
    for (int i = 0; i < partCount; ++i) {
        const ShowPart& part = parts[i];
        out += "  {\"name\": ";
        appendName(&out, part.name);
        out += ", \"first\": ";
        appendBeat(&out, part.firstBeat);
        out += ", \"last\": ";
        appendBeat(&out, part.lastBeat);
        out += ", \"still\": ";
        appendBeat(&out, part.stillBeat);
        out += ", \"draws\": [";
        for (int s = 0; s < MAX_SCENES_PER_PART && part.scenes[s]; ++s) {
            if (s) out += ", ";
            appendName(&out, part.scenes[s]);
        }
        out += i + 1 < partCount ? "]},\n" : "]}\n";
    }
    out += " ]}\n";
    return out;
}
