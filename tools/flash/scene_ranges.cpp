/*
 * Supplies the list of scenes, either a fixed table or one read from a JSON file, and finds the
 * scene for a given beat. Loading parses the whole text into a tree of values, takes the list from
 * it and turns each entry into a name with two beats. The parser keeps one position and one
 * failure flag; once the flag is set, callers give up without looking at the partial value. The
 * lookup needs no sorted list and copes with scenes that overlap or leave gaps.
 */
#include "scene_ranges.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

// The ranges join without gaps, each starting on the beat where the one before ends, from 0 to
// 400.
std::vector<SceneRange> builtInScenes() {
    return {
        {"opening", 0, 128},       {"picture tiles", 128, 144}, {"saucer", 144, 176},
        {"striped tubes", 176, 240}, {"blob shells", 240, 272}, {"simulated tubes", 272, 304},
        {"bare tubes", 304, 368},  {"finale", 368, 400},
    };
}

namespace {

// Just enough JSON for a list of scenes: values are objects, arrays, strings, numbers and
// the three words; strings keep their escapes' letters without decoding \u.
struct JsonValue {
    // For an object, keys[k] names items[k], so the two lists must grow together. A Bool records
    // its kind but not whether it was true or false.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::string> keys;  // an object's names, beside items
};

// Recursive descent over a string held by reference, which must outlive the reader. i is the next
// unread character and may pass the end after an unterminated string, so reads of s[i] are
// preceded by a bounds check.
struct JsonReader {
    const std::string& s;
    size_t i = 0;
    bool failed = false;

    void space() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    // Skips white space, then consumes c if it comes next. On false the position is still at the
    // unexpected character, so another one can be tried.
    bool take(char c) {
        space();
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    }
    // The caller has already seen the quote at i. A backslash is dropped and the character after
    // it kept, so \" does not end the string and \n becomes the letter n.
    std::string string() {
        std::string out;
        ++i;  // the opening quote
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            out += s[i++];
        }
        if (i >= s.size()) failed = true;
        ++i;
        return out;
    }
    JsonValue value(int depth) {
        JsonValue v;
        space();
        // The depth limit stops deeply nested brackets from exhausting the stack through
        // recursion.
        if (depth > 32 || i >= s.size()) return failed = true, v;
        const char c = s[i];
        if (c == '"') {
            v.kind = JsonValue::String;
            v.text = string();
        } else if (c == '[' || c == '{') {
            const bool object = c == '{';
            v.kind = object ? JsonValue::Object : JsonValue::Array;
            ++i;
            // The empty list or object is handled first because the loop below expects at least
            // one element. For the same reason "[1,]" fails: after the comma a value must follow,
            // and "]" is none.
            if (take(object ? '}' : ']')) return v;
            do {
                if (object) {
                    space();
                    if (i >= s.size() || s[i] != '"') return failed = true, v;
                    v.keys.push_back(string());
                    if (!take(':')) return failed = true, v;
                }
                v.items.push_back(value(depth + 1));
                if (failed) return v;
            } while (take(','));
            if (!take(object ? '}' : ']')) failed = true;
        } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 4, "null") == 0) {
            v.kind = s[i] == 't' ? JsonValue::Bool : JsonValue::Null;
            i += 4;
        } else if (s.compare(i, 5, "false") == 0) {
            v.kind = JsonValue::Bool;
            i += 5;
        } else {
            char* end = nullptr;
            v.number = std::strtod(s.c_str() + i, &end);
            // strtod leaves end at the start when it finds no number, so any unexpected character
            // ends up here as a failure.
            if (end == s.c_str() + i) return failed = true, v;
            v.kind = JsonValue::Number;
            i = static_cast<size_t>(end - s.c_str());
        }
        return v;
    }
};

// Gives the first member of that name, or null; values other than objects have no keys and give
// null too. The pointer leads into the object and is valid as long as the object is unchanged.
const JsonValue* member(const JsonValue& object, const char* name) {
    for (size_t k = 0; k < object.keys.size(); ++k)
        if (object.keys[k] == name) return &object.items[k];
    return nullptr;
}

// Accepts the object form and the array form, ignoring further array elements. The beats must be
// JSON numbers, so "128" in quotes is refused. *scene is written on success only.
bool sceneOf(const JsonValue& v, SceneRange* scene) {
    const JsonValue *name = nullptr, *first = nullptr, *last = nullptr;
    if (v.kind == JsonValue::Object) {
        name = member(v, "name");
        first = member(v, "first");
        last = member(v, "last");
    } else if (v.kind == JsonValue::Array && v.items.size() >= 3) {
        name = &v.items[0];
        first = &v.items[1];
        last = &v.items[2];
    }
    if (!name || !first || !last || name->kind != JsonValue::String || first->kind != JsonValue::Number ||
        last->kind != JsonValue::Number)
        return false;
    *scene = SceneRange{name->text, first->number, last->number};
    return true;
}

}  // namespace

bool loadScenes(const std::string& path, std::vector<SceneRange>* scenes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    JsonReader reader{s};
    JsonValue root = reader.value(0);
    // The list itself, or an object holding it under "scenes".
    if (!reader.failed && root.kind == JsonValue::Object) {
        if (const JsonValue* list = member(root, "scenes")) root = *list;
    }
    if (reader.failed || root.kind != JsonValue::Array || root.items.empty()) {
        *error = path + ": not a JSON list of scenes ([{\"name\": ..., \"first\": ..., \"last\": ...}, ...])";
        return false;
    }
    // From here on the caller's list is being replaced; if a later entry is bad, it holds the
    // entries before that one.
    scenes->clear();
    for (const JsonValue& item : root.items) {
        SceneRange scene;
        if (!sceneOf(item, &scene)) {
            *error = path + ": scene " + std::to_string(scenes->size() + 1) +
                     " lacks a name, a first or a last beat";
            return false;
        }
        scenes->push_back(scene);
    }
    return true;
}

std::string sceneAt(const std::vector<SceneRange>& scenes, double beat) {
    // The latest-starting scene that holds the beat; past every end, the latest started.
    const SceneRange* best = nullptr;
    bool bestHolds = false;
    for (const SceneRange& s : scenes) {
        if (s.first > beat) continue;
        const bool holds = beat < s.last;
        // A scene that holds the beat beats one that has ended, whatever their starts; among
        // equals the later start wins, and on equal starts the later entry. With ranges 0-100 and
        // 10-20, beat 15 gives the second and beat 50 the first.
        if (!best || (holds && !bestHolds) || (holds == bestHolds && s.first >= best->first)) {
            best = &s;
            bestHolds = holds;
        }
    }
    return best ? best->name : std::string();
}
