// The picture tile scene's layout: eight tiles cut out of "redvrelkman.png", two to a
// line in four lines, one more shown every two beats while the block scrolls up by half
// a line every four beats. The drawing itself is drawTileScene (scenes.h).
#pragma once
#include "platform/gl.h"

constexpr int TILE_COUNT = 8;

// A tile's rectangle in pixels of the picture, measured from its top-left corner.
struct TileRegion {
    int x0, y0, x1, y1;
};
extern const TileRegion TileRegions[TILE_COUNT];

// Tile sizes in units of the picture width, filled by computeTileRegions.
extern float RegionWidths[TILE_COUNT];
extern float RegionHeights[TILE_COUNT];

struct TileScene {
    float aspect;   // picture height / picture width
    int width;      // picture size in pixels; 0 when the picture could not be decoded
    int height;
    GLuint texture;  // TileTexture, owned by the scene
};

// Fills RegionWidths and RegionHeights for the scene's picture (width and height > 0).
void computeTileRegions(const TileScene& scene);

// One tile quad in model units: x grows to the right, y downwards; the plane at distance 1
// shows model point (x, y) at (s x, -s y) with s = tileViewScale(AspectRatio).
struct TileQuad {
    float left, top, right, bottom;
};

// s of the model-to-view mapping: 1 / aspectRatio on a landscape screen, else 1.
float tileViewScale(float aspectRatio);

// The quads of the tiles visible at scene time t (beats since TileSceneStart), for a
// picture of the given aspect, using RegionWidths and RegionHeights. Tile k is visible
// from t = 2k on, so the visible tiles are always 0 .. count - 1; quads[k] is filled for
// those. Returns the count (0 .. TILE_COUNT).
int layoutTiles(float t, float aspect, TileQuad quads[TILE_COUNT]);

// Texture coordinates of tile k's corners: s0, t0 at its top-left and s1, t1 at its
// bottom-right (rows are stored bottom-up, so t0 > t1).
struct TileTexCoords {
    float s0, t0, s1, t1;
};
TileTexCoords tileTexCoords(const TileScene& scene, int k);
