// What the page asks the program (emscripten exports): whether its parameters make good
// options, and the beat clock, so that it can tell start-up from the show and tests can
// follow the clock.
#include <emscripten.h>

#include <string>
#include <vector>

#include "audio/mixer.h"
#include "shell/music.h"
#include "app/options.h"
#include "shell/scene_params.h"
#include "scenes/scene_list.h"

extern "C" {
// The options of the command line `arguments` (one a line), as main would parse them:
// null when they are good, else the message a bad option prints (without the usage).
EMSCRIPTEN_KEEPALIVE const char* vornikelWebCheckOptions(const char* arguments) {
    static std::vector<std::string> words;
    words.assign(1, "vornikel");
    for (const char* p = arguments; *p;) {
        const char* end = p;
        while (*end && *end != '\n') ++end;
        words.emplace_back(p, end);
        p = *end ? end + 1 : end;
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    Options options;
    const char* error = nullptr;
    if (parseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) return nullptr;
    return error;
}

// The page's reduced-flash toggle, told at the click before the show's first frame (the
// program started before it with the options of the page's address).
EMSCRIPTEN_KEEPALIVE void vornikelWebReduceFlashes(int on) { SceneParams.ReduceFlashes = on != 0; }

// The current beat (BeatTime, or where the show stands while paused); meaningful once the
// music plays.
EMSCRIPTEN_KEEPALIVE float vornikelWebBeat() { return ShowSoundPaused() ? PausedBeat() : BeatTime(); }

// The scene table's parts as JSON (as --list-scenes prints it), for the page's timeline.
EMSCRIPTEN_KEEPALIVE const char* vornikelWebSceneList() {
    static const std::string list = sceneListJson();
    return list.c_str();
}

// 1 while the music plays: start-up is over and the show runs.
EMSCRIPTEN_KEEPALIVE int vornikelWebMusicPlaying() {
    return BASS_ChannelIsActive(MusicStream) == BASS_ACTIVE_PLAYING ? 1 : 0;
}
}
