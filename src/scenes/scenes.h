// The show's scenes. Each scene file has the same three operations: create (once at
// start-up, after the textures), draw(beat) every frame while its Timeline flag is set,
// destroy at shutdown. The table in scene_table.cpp runs them in the demo's fixed orders.
#pragma once

// The beats of the two warm-up draws.
constexpr float PARTICLE_WARM_UP_BEAT = 16.0f;
constexpr float SIM_PARTICLE_WARM_UP_BEAT = 8.0f;

// Builds every scene in construction order (textures must be loaded).
void buildScenes();
// The two warm-up draws that fill the particle scenes' rings before the music starts.
void warmUpScenes();
// Draws the scenes whose SceneParams flag is set, in drawing order, at `beat`.
void drawScenes(float beat);
// Destroys every scene in teardown order.
void destroyScenes();

// The state the scenes carry from frame to frame, for starting the show anywhere
// (scene_seek.cpp). restart puts a scene's state back as construction left it; skip
// advances it as the scene's draw at `beat` would, without drawing and without building
// geometry no frame shows yet. The other scenes draw from the beat alone.
void restartOpeningScene();          // the flyers' and sprites' flights
void skipOpeningScene(float beat);
void restartParticleScene();         // the tube's slabs
void skipParticleScene(float beat);
void restartSimParticleScene();      // the simulation and the tube's slabs
void skipSimParticleScene(float beat);

// The scenes, in drawing order. `beat` is the frame's BeatTime.
void createOpeningScene();           // stars, sprites and flying blob shapes
void drawOpeningScene(float beat);
void destroyOpeningScene();

void createParticleScene();          // tubes of particle blobs, with the grain overlay
void drawParticleScene(float beat);
void destroyParticleScene();

void createTileScene();              // a picture revealed tile by tile
void drawTileScene(float beat);
void destroyTileScene();

void createUfoScene();               // the swaying saucer
void drawUfoScene(float beat);
void destroyUfoScene();

void createSimParticleScene();       // simulated particles as tubes
void drawSimParticleScene(float beat);
void destroySimParticleScene();

void createSimaScene();              // two breathing blob shells
void drawSimaScene(float beat);
void destroySimaScene();

void createFinaleScene();            // noise pictures, grain and the closing text
void drawFinaleScene(float beat);
void destroyFinaleScene();
