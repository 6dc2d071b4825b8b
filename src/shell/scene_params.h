// The demo's script: the flags and numbers through which the Timeline reaches the scenes.
// Written by Timeline once per frame on the main thread (after it, the entry point's
// --show-hull may set UfoHullShown). Read on the main thread by the main loop (the clear
// colour), the scenes, and the blob layer: blob_render.cpp and particle_bolb.cpp read
// the particle scenes' camera distance, start, texturing and enable flag.
#pragma once

struct SceneParamsRecord {
    bool OpeningSceneEnabled = false;
    bool ParticleSceneEnabled = false;
    bool TileSceneEnabled = false;
    bool UfoSceneEnabled = false;
    bool ParticleScene2Enabled = false;
    bool SimaSceneEnabled = false;
    bool FinaleEnabled = false;
    float ClearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool DrawSuppressed = true;  // particle scenes skip their triangle draws while set
    bool StarfieldEnabled = true;
    bool SpritesEnabled = true;
    bool FlyersEnabled = false;
    float FlyersStart = 0.0f;
    float StarfieldBrightness = 0.5f;
    float SpriteBrightness = 0.7f;
    float OpeningReplayOffset = 0.0f;
    float TileSceneStart = 128.0f;
    float UfoSceneStart = 0.0f;
    bool UfoHullShown = false;
    float ParticleSceneStart = 0.0f;
    float ParticleSceneSpeedupBeat = 0.0f;
    bool ParticleSceneTextured = true;
    float CameraDistanceScale = 1.0f;
    float SimaSceneStart = 0.0f;
    float ParticleScene2Start = 0.0f;
    float ParticleScene2PathSpeed = 1.0f;
    // The reduced-flash look (--reduce-flashes, the page's ?reduceflashes): the scenes that
    // flash soften it. Set once by the entry point before the show; Timeline never writes it.
    bool ReduceFlashes = false;
};

extern SceneParamsRecord SceneParams;

// Sets SceneParams for the frame at `beat` (BeatTime).
void Timeline(float beat);
