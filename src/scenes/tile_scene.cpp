// The picture tile scene: eight tiles of "redvrelkman.png" added onto the cleared screen
// one by one, every two beats, while the block of lines moves up by half a line every
// four beats until the last line is in place.
#include "scenes/tile_scene.h"

#include "assets/assets.h"
#include "scenes/scenes.h"
#include "shell/scene_params.h"
#include "shell/view.h"

const TileRegion TileRegions[TILE_COUNT] = {
    {20, 0, 240, 128},   {240, 0, 710, 128},  // line 1
    {20, 128, 240, 256}, {240, 128, 540, 256},  // line 2
    {20, 256, 290, 384}, {290, 256, 560, 384},  // line 3
    {20, 384, 130, 512}, {130, 384, 420, 512},  // line 4
};

float RegionWidths[TILE_COUNT];
float RegionHeights[TILE_COUNT];

namespace {

TileScene* Scene = nullptr;

constexpr float TILE_SCALE = 2.5f;
constexpr float HALF_LINE = 0.3125f;  // in units of the picture aspect

// Left edge of each tile; the left tile of a line ends 0.05 before the right one starts.
float tileLeft(int k) {
    switch (k) {
    case 0: return -0.35f - TILE_SCALE * RegionWidths[0];
    case 1: return -0.3f;
    case 2: return -0.05f - TILE_SCALE * RegionWidths[2];
    case 3: return -0.000000011920929f;
    case 4: return -0.15f - TILE_SCALE * RegionWidths[4];
    case 5: return -0.10000001f;
    case 6: return -0.3f - TILE_SCALE * RegionWidths[6];
    default: return -0.25f;
    }
}

void drawTile(const TileScene& scene, int k, const TileQuad& quad) {
    TileTexCoords tc = tileTexCoords(scene, k);
    glBegin(GL_QUADS);
    glTexCoord2f(tc.s0, tc.t0);
    glVertex3f(quad.left, quad.top, 0.0f);
    glTexCoord2f(tc.s1, tc.t0);
    glVertex3f(quad.right, quad.top, 0.0f);
    glTexCoord2f(tc.s1, tc.t1);
    glVertex3f(quad.right, quad.bottom, 0.0f);
    glTexCoord2f(tc.s0, tc.t1);
    glVertex3f(quad.left, quad.bottom, 0.0f);
    glEnd();
}

}  // namespace

void computeTileRegions(const TileScene& scene) {
    const float width = static_cast<float>(scene.width);
    const float height = static_cast<float>(scene.height);
    for (int k = 0; k < TILE_COUNT; ++k) {
        const TileRegion& r = TileRegions[k];
        RegionWidths[k] = static_cast<float>(r.x1 - r.x0) / width;
        RegionHeights[k] = static_cast<float>(r.y1 - r.y0) / height * scene.aspect;
    }
}

float tileViewScale(float aspectRatio) { return aspectRatio > 1.0f ? 1.0f / aspectRatio : 1.0f; }

int layoutTiles(float t, float aspect, TileQuad quads[TILE_COUNT]) {
    const float lineHeight = TILE_SCALE * aspect * 0.25f;
    // The block starts one and a half lines low and rises half a line every four beats.
    const float halfLine = HALF_LINE * aspect;
    int count = 0;
    for (int k = 0; k < TILE_COUNT; ++k) {
        if (!(t >= static_cast<float>(2 * k))) break;
        const float line = static_cast<float>(k / 2);
        float top = line * lineHeight - 0.33f - 0.3125f;
        for (int i = 0; i < 4; ++i)
            if (static_cast<float>(4 * i) > t) top += halfLine;
        const float left = tileLeft(k);
        quads[k] = TileQuad{left, top, left + TILE_SCALE * RegionWidths[k],
                            top + TILE_SCALE * RegionHeights[k]};
        count = k + 1;
    }
    return count;
}

TileTexCoords tileTexCoords(const TileScene& scene, int k) {
    const float width = static_cast<float>(scene.width);
    const float height = static_cast<float>(scene.height);
    const TileRegion& r = TileRegions[k];
    return TileTexCoords{static_cast<float>(r.x0) / width,
                         1.0f - static_cast<float>(r.y0) / height,
                         static_cast<float>(r.x1) / width,
                         1.0f - static_cast<float>(r.y1) / height};
}

void createTileScene() {
    Scene = new TileScene{};
    DecodedPicture picture = DecodePng("redvrelkman.png");
    Scene->width = picture.width;
    Scene->height = picture.height;
    glGenTextures(1, &Scene->texture);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, Scene->texture);
    UploadPictureTexture(picture);
    FreePicture(picture);
    // A picture that could not be decoded leaves the scene without tiles.
    if (Scene->width > 0 && Scene->height > 0) {
        Scene->aspect = static_cast<float>(Scene->height) / static_cast<float>(Scene->width);
        computeTileRegions(*Scene);
    }
}

void drawTileScene(float beat) {
    if (!Scene || Scene->width <= 0 || Scene->height <= 0) return;
    const float t = beat - SceneParams.TileSceneStart;

    glDisable(GL_TEXTURE_CUBE_MAP);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glRotatef(180.0f, 1.0f, 0.0f, 0.0f);  // model y now grows downwards on the screen
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);  // tiles are added onto the cleared screen
    glBindTexture(GL_TEXTURE_2D, Scene->texture);
    glColor3f(1.0f, 1.0f, 1.0f);
    const float s = tileViewScale(AspectRatio);
    glTranslatef(0.0f, 0.0f, 1.0f);
    glScalef(s, s, 1.0f);

    TileQuad quads[TILE_COUNT];
    const int count = layoutTiles(t, Scene->aspect, quads);
    for (int k = 0; k < count; ++k) drawTile(*Scene, k, quads[k]);
    // Depth writes stay off and blending on; the next frame's reset restores them.
}

void destroyTileScene() {
    if (!Scene) return;
    glDeleteTextures(1, &Scene->texture);
    delete Scene;
    Scene = nullptr;
}
