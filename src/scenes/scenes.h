// The show's scenes as the entry point sees them: built once at start-up, drawn every
// frame while their Timeline flag is set, destroyed at shutdown. Each scene file has the
// same three operations; this table runs them in the demo's fixed orders.
#pragma once

// Builds every scene in construction order (textures must be loaded).
void buildScenes();
// The two warm-up draws that fill the particle scenes' rings before the music starts.
void warmUpScenes();
// Draws the scenes whose SceneParams flag is set, in drawing order, at `beat`.
void drawScenes(float beat);
// Destroys every scene in teardown order.
void destroyScenes();
