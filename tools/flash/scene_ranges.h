// Which scene a beat belongs to. The program's scene table is the one list: its
// --list-scenes output (JSON) can be handed to the analyser; without it, the analyser
// uses the show's eight scenes as built in below.
#pragma once
#include <string>
#include <vector>

struct SceneRange {
    std::string name;
    double first, last;  // beats: first included, last excluded (the last scene runs on to its end)
};

// The show's scenes in order.
std::vector<SceneRange> builtInScenes();

// Reads a JSON list of scenes: each an object with "name", "first" and "last" (other
// members ignored), or an array [name, first, last]. False, with a message naming the
// file, when it cannot be read or holds no scene.
bool loadScenes(const std::string& path, std::vector<SceneRange>* scenes, std::string* error);

// The scene at `beat`: the latest-starting one whose range holds it, else the latest
// started ("" before all).
std::string sceneAt(const std::vector<SceneRange>& scenes, double beat);
