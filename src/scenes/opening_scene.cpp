// The opening scene: a panning star background, six fractal sprites receding from the
// camera and fifty spinning metaball flyers coming at it, drawn in one depth-sorted pass.
// The flyers' meshes and their per-frame vertices are in opening_flyers.cpp.
//
// Sections:
//   1. element rules (placement, respawn, depth keys, the walk) - no OpenGL
//   2. drawing: starfield, sprites, flyers
//   3. the scene's create / draw / destroy
#include "scenes/opening_scene.h"

#include <cmath>
#include <cstdlib>

#include "assets/assets.h"
#include "blob/sima_bolb.h"
#include "mesh/vector.h"
#include "platform/gl.h"
#include "scenes/opening_flyers.h"
#include "scenes/scenes.h"
#include "shell/aligned.h"
#include "shell/music.h"
#include "shell/scene_params.h"
#include "shell/view.h"

// ---------------------------------------------------------------- 1. element rules

namespace {

// Half extents of the field the flyers come from: x and y start within 35 units of the axis, x
// also multiplied by the aspect ratio, and z runs from 150 at the spawn down to 0.
constexpr float FLYER_SPREAD = 35.0f;
constexpr float FLYER_DEPTH = 150.0f;
constexpr float FLYER_RATE = 0.11764706f;  // 1 / FLYER_LIFE
constexpr double SPRITE_RATE = 0.031746031746031744;  // 1 / SPRITE_LIFE
constexpr float LAST_SPAWNS_CENTRED = 55.51499847412109f;

// How far a sprite has still to go: 1 at its spawn, 0 at the far end (not clamped).
double spriteProgress(float b, float spawnTime) {
    // With a life of 31.5 beats, a sprite 15.75 beats old gives 0.5. The result exceeds 1 before
    // the spawn time and turns negative after the life is over, and drawSprite uses both cases to
    // skip the sprite.
    return static_cast<double>(SPRITE_LIFE - (b - spawnTime)) * SPRITE_RATE;
}

// RandomTable index of a respawn: int(ceil(t * scale) + step) mod period. Spawn times
// are never negative in the show; the modulo is kept non-negative all the same, so no
// clock can read before the table.
int respawnIndex(float t, float scale, int step, int period) {
    // For t = 10, scale 12.345 and step 26 this is ceil(123.45) + 26 = 150. Callers read up to six
    // entries past the index, so the table must reach beyond the period by that much.
    const int i = static_cast<int>(std::ceil(t * scale) + static_cast<float>(step)) % period;
    return i < 0 ? i + period : i;
}

}  // namespace

// Flyer k takes seven consecutive entries from 492 + 7k. The third sets a spawn time within the
// first life, which staggers the arrivals; until then viewFlyer reports the flyer as invisible.
void placeFlyers(Flyer* flyers, const float* random, float aspectRatio) {
    for (int k = 0; k < FLYER_COUNT; ++k) {
        const float* r = random + 492 + 7 * k;
        Flyer& f = flyers[k];
        f.x = aspectRatio * unitSigned(r[0]) * FLYER_SPREAD;
        f.y = unitSigned(r[1]) * FLYER_SPREAD;
        f.spawnTime = r[2] * FLYER_LIFE;
        f.spinX = unitSigned(r[3]) * 0.9f;
        f.spinY = unitSigned(r[4]) * 0.9f;
        f.spinZ = unitSigned(r[5]) * 0.9f;
        f.size = r[6] * 5.0f + 2.0f;
    }
}

void placeSprites(Sprite* sprites, const float* random) {
    for (int j = 0; j < SPRITE_COUNT; ++j) {
        Sprite& s = sprites[j];
        s.x = unitSigned(random[1332 + 4 * j]);
        s.y = unitSigned(random[1333 + 4 * j]);
        s.spin = unitSigned(random[1335 + 4 * j]) * 5.3f;
        // Spawns are 5.25 beats apart, so six sprites fill one life of 31.5 beats evenly: the
        // first starts at about 0.083 and the last at about 26.333.
        s.spawnTime = 0.083333336f + 5.25f * static_cast<float>(j);
    }
}

// The new spawn time is the old one plus exactly one life, not the current clock, so a late frame
// doesn't shift the rhythm. The random index follows from that time and k, which makes the flight
// the same at any frame rate. One call advances one life, however far the clock has run.
void respawnFlyer(Flyer& f, int k, const float* random, float aspectRatio) {
    const float t = f.spawnTime + FLYER_LIFE;
    // Same entry layout as placeFlyers, except that r[2] goes unread because the spawn time is
    // already known.
    const float* r = random + respawnIndex(t, 12.345f, 13 * k, 12343);
    f.x = unitSigned(r[0]) * aspectRatio * FLYER_SPREAD;
    f.y = unitSigned(r[1]) * FLYER_SPREAD;
    f.spinX = unitSigned(r[3]) * 0.9f;
    f.spinY = unitSigned(r[4]) * 0.9f;
    f.spinZ = unitSigned(r[5]) * 0.9f;
    f.size = r[6] * 5.0f + 2.0f;
    f.spawnTime = t;
    if (t > LAST_SPAWNS_CENTRED) f.x = f.y = 0.0f;  // the last flyers come down the middle
}

// Works like respawnFlyer, with its own scale, step and period, so a sprite's new place depends on
// its spawn time and index alone. r[2] is unread, as in placeSprites.
void respawnSprite(Sprite& s, int j, const float* random) {
    const float t = s.spawnTime + SPRITE_LIFE;
    const float* r = random + respawnIndex(t, 23.345f, 17 * j, 23457);
    s.x = unitSigned(r[0]);
    s.y = unitSigned(r[1]);
    s.spin = unitSigned(r[3]) * 5.3f;
    s.spawnTime = t;
}

// Larger keys come first, so the far elements are drawn before the near ones, as blending needs:
// keys 100 and 40 give d = -60 and keep the 100 in front.
int compareDepthKeys(const void* a, const void* b) {
    const float d = static_cast<const DepthKey*>(b)->key - static_cast<const DepthKey*>(a)->key;
    if (d < 0.00001f) return -1;
    if (d > 0.00001f) return 1;
    return 0;
}

// Gives both kinds of element a key on one depth scale, equal to the z they are drawn at. Flyers
// are measured on clock e and sprites on clock b, so the two must not be swapped.
void sortDepthKeys(OpeningElements& elements, float b, float e) {
    DepthKey* keys = elements.depthKeys;
    for (int k = 0; k < FLYER_COUNT; ++k) {
        const float age = e - elements.flyers[k].spawnTime;
        // A flyer of age 2.125 in a life of 8.5 has 0.75 of its way left, hence key 112.5. The
        // plain index serves as the id and is never negative.
        keys[k] = DepthKey{(FLYER_LIFE - age) * FLYER_RATE * FLYER_DEPTH, k};
    }
    for (int j = 0; j < SPRITE_COUNT; ++j) {
        const double u = spriteProgress(b, elements.sprites[j].spawnTime);
        // Runs from 10 at the spawn to 140 at the far end, 75 halfway. The flag makes the id
        // negative, which is how the walk tells sprites from flyers.
        keys[FLYER_COUNT + j] =
            DepthKey{static_cast<float>((1.0 - u) * 130.0 + 10.0), j | SPRITE_ID_FLAG};
    }
    std::qsort(keys, DEPTH_KEY_COUNT, sizeof(DepthKey), compareDepthKeys);
}

// Applies the walk's respawn rule without sorting or drawing, for beats that are passed over. The
// conditions must stay the same as in walkOpeningElements, or a skipped stretch would leave
// different placements from a drawn one.
void respawnOpeningElements(OpeningElements& elements, float b, float e, bool spritesEnabled,
                            bool flyersEnabled, float aspectRatio, const float* random) {
    // The walk respawns each element on its own rule, so the order does not matter.
    if (spritesEnabled)
        for (int j = 0; j < SPRITE_COUNT; ++j) {
            Sprite& s = elements.sprites[j];
            if (b - s.spawnTime > SPRITE_LIFE) respawnSprite(s, j, random);
        }
    if (flyersEnabled)
        for (int k = 0; k < FLYER_COUNT; ++k) {
            Flyer& f = elements.flyers[k];
            if (e - f.spawnTime > FLYER_LIFE) respawnFlyer(f, k, random, aspectRatio);
        }
}

// Level 3 is the finest mesh. A distance right on a limit takes the coarser side: 15 gives level 2
// and 75 gives level 0.
int flyerDetailLevel(float d) {
    if (d < 15.0f) return 3;
    if (d < 45.0f) return 2;
    if (d < 75.0f) return 1;
    return 0;
}

// Sorts once, then draws and respawns in that order. A disabled kind is neither drawn nor
// respawned, so its elements keep their old spawn times.
void walkOpeningElements(OpeningElements& elements, float b, float e, bool spritesEnabled,
                         bool flyersEnabled, float aspectRatio, const float* random,
                         const OpeningDrawer& drawer) {
    sortDepthKeys(elements, b, e);
    for (int n = 0; n < DEPTH_KEY_COUNT; ++n) {
        const int32_t id = elements.depthKeys[n].id;
        if (id < 0) {
            if (!spritesEnabled) continue;
            const int j = id & ~SPRITE_ID_FLAG;
            Sprite& s = elements.sprites[j];
            drawer.drawSprite(drawer.context, j, b);
            // Respawning comes after the draw because the sort key belongs to the old placement.
            // Done earlier, a sprite sorted at the far end would be drawn at depth 10, behind
            // everything still to come.
            if (b - s.spawnTime > SPRITE_LIFE) respawnSprite(s, j, random);
        } else {
            if (!flyersEnabled) continue;
            Flyer& f = elements.flyers[id];
            // Flyers spawned after this limit keep respawning but are not drawn, so those already
            // in flight finish their way and no new ones appear.
            if (f.spawnTime <= LAST_DRAWN_FLYER_SPAWN) drawer.drawFlyer(drawer.context, id, e);
            if (e - f.spawnTime > FLYER_LIFE) respawnFlyer(f, id, random, aspectRatio);
        }
    }
}

// Turns age into what drawing needs. u falls from 1 at the spawn to 0 at the camera; outside that
// range the early return leaves z, level, mesh and alpha at zero, so callers must check visible
// first.
FlyerView viewFlyer(const Flyer& f, int k, float e) {
    FlyerView view{};
    const float age = e - f.spawnTime;
    view.u = (FLYER_LIFE - age) * FLYER_RATE;
    view.visible = view.u >= 0.0f && view.u <= 1.0f;
    if (!view.visible) return view;
    view.z = view.u * FLYER_DEPTH;
    // Distance relative to size, so big flyers get finer meshes: at z = 30 on the axis, size 6.75
    // counts as 20 and takes level 2, while size 2.25 counts as 60 and takes level 1.
    const float distance =
        std::sqrt(view.z * view.z + f.y * f.y + f.x * f.x) / f.size * 4.5f;
    view.level = flyerDetailLevel(distance);
    // Must match the order in which buildFlyerMeshes stores meshes, the levels of one shape side
    // by side. With four levels, shape 7 at level 2 is mesh 30.
    view.mesh = view.level + FLYER_LEVELS * (k % FLYER_SHAPES);
    // Fades in over the first 70% of the way: alpha is 0 at u = 1, 0.5 at u = 0.65 and 1 from u =
    // 0.3 on.
    view.alpha = view.u < 0.3f
                     ? 1.0f
                     : static_cast<float>(static_cast<double>(1.0f - view.u) * 1.4285714285714286);
    return view;
}

// ---------------------------------------------------------------- 2. drawing

namespace {

// Texture extents of a quad that spans `h` across the shorter side of the screen:
// s across, t up, so the texture keeps its proportions on any screen shape.
void aspectExtents(float h, float* s, float* t) {
    // For h = 0.45, a ratio of 1.6 gives s = 0.45 and t = 0.28125, and a ratio of 0.5 gives s =
    // 0.225 and t = 0.45. Neither extent exceeds h.
    if (AspectRatio > 1.0f) {
        *s = h;
        *t = h / AspectRatio;
    } else {
        *s = AspectRatio * h;
        *t = h;
    }
}

// The quad stands still and the texture window slides with b, which gives the pan.
void drawStarfield(float b) {
    // A reference, so the brightness written during the flicker stays in SceneParams after this
    // frame.
    float& brightness = SceneParams.StarfieldBrightness;
    float s0 = b * 0.00232343f + 0.5f;
    float t0 = 0.5f - b * 0.00310682f;
    if (b < 80.0f && FlickerShownAt(b)) {
        // While the neon buzzes, the stars flash up and jitter.
        const int i = static_cast<int>((b - std::floor(b)) * 60000.0f);
        // The pull towards full brightness weakens from 1 at beat 0 to 0 at beat 80. At beat 40, a
        // brightness of 0.2 becomes 0.5 * 0.2 + 0.5 = 0.6.
        const float w = 1.0f - b * 0.0125f;
        brightness = (1.0f - w) * brightness + w;
        s0 += b * 0.000125f + RandomTable[i] * 0.01f;
        t0 += RandomTable[i + 1] * 0.01f;
    }
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, CsillagokTexture);
    glColor3f(brightness, brightness, brightness);
    // With no depth test and no depth writes, the background covers what is there and hides
    // nothing drawn later.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);

    // The inset keeps the quads' filtered edges off screen.
    float rect[4];
    ViewQuadRect(true, rect);
    const float left = rect[0], bottom = rect[1], right = rect[2], top = rect[3];
    float extentS, extentT;
    aspectExtents(0.45f, &extentS, &extentT);
    glBegin(GL_QUADS);
    glTexCoord3f(s0 - extentS, t0 - extentT, 1.0f);
    glVertex3f(left, bottom, 1.0f);
    glTexCoord3f(s0 + extentS, t0 - extentT, 1.0f);
    glVertex3f(right, bottom, 1.0f);
    glTexCoord3f(s0 + extentS, t0 + extentT, 1.0f);
    glVertex3f(right, top, 1.0f);
    glTexCoord3f(s0 - extentS, t0 + extentT, 1.0f);
    glVertex3f(left, top, 1.0f);
    glEnd();

    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
}

// The quad fills the view at whatever depth it has; the impression of receding comes from the
// texture matrix and extents.
void drawSprite(const Sprite& sprite, float b) {
    const float u = static_cast<float>(spriteProgress(b, sprite.spawnTime));
    // Written as a negated range test so that a NaN is rejected too.
    if (!(u >= 0.0f && u <= 1.0f)) return;
    const float d = 1.0f - u;
    const float z = d * 130.0f + 10.0f;
    const float brightness = SceneParams.SpriteBrightness;
    // Fade in over the first fifth of the way, out over the last fifth.
    const float f = d < 0.2f ? d * 5.0f * brightness : brightness;
    // g goes into both colour and alpha, and the blend multiplies the two, so the square root
    // makes the product follow the fade: f = 0.5 gives g = 0.707 and g * g = 0.5.
    const float g = d > 0.8f ? std::sqrt((1.0f - d) * 5.0f * f) : std::sqrt(f);
    glColor4f(g, g, g, g);

    // The sprite is 2D-textured: a cube map left on by a flyer would take precedence.
    glDisable(GL_TEXTURE_CUBE_MAP);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, FractalTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Visibility rests on the depth sort here. A depth write from this full-view quad would cut
    // into flyers drawn later.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);

    float rect[4];
    ViewQuadRect(true, rect);
    // The rectangle is the view at distance 1, so multiplying by z keeps it filling the view.
    const float left = rect[0] * z, bottom = rect[1] * z, right = rect[2] * z, top = rect[3] * z;

    // The factor is 1/141, so nearness falls from about 0.93 at z = 10 to 0.007 at z = 140 and
    // draws the sprite's offset in towards the centre.
    const float nearness = 1.0f - z * 0.0070921984f;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef(nearness * sprite.x * 0.45f + 0.5f, nearness * sprite.y * 0.45f + 0.5f, 0.0f);
    // The call order matters: texture coordinates, centred on 0, are rotated first and then moved
    // to the sprite's place. Swapped, the offset itself would swing round.
    glRotatef(sprite.spin * b, 0.0f, 0.0f, 1.0f);
    // Half the texture window, about 0.035 at z = 10 and 0.496 at z = 140. A wider window shows
    // the picture smaller, hence farther away.
    const float h = z * 0.0070921984f * 0.5f;
    float sx, sy;
    aspectExtents(h, &sx, &sy);
    // All four corners share one depth, so perspective correction would change nothing.
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glBegin(GL_QUADS);
    glTexCoord2f(-sx, -sy);
    glVertex3f(left, bottom, z);
    glTexCoord2f(sx, -sy);
    glVertex3f(right, bottom, z);
    glTexCoord2f(sx, sy);
    glVertex3f(right, top, z);
    glTexCoord2f(-sx, sy);
    glVertex3f(left, top, z);
    glEnd();
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    // Must run while the texture matrix is still selected, or later textures would inherit the
    // sprite's turn and the modelview matrix would be wiped.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

// Colour = environment texel ADD the vertex colour; alpha = the constant colour's alpha.
void setFlyerCombiner(float alpha) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
    // The colour array has three components, so vertex alpha is 1 throughout and the fade has to
    // come from the constant colour. Its RGB part is not used by this combiner.
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_CONSTANT_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    const GLfloat constant[4] = {1.0f, 1.0f, 1.0f, alpha};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
}

// prepareFlyer fills the one vertex scratch that all flyers share, so a flyer must be drawn before
// the next is prepared. Rotation is already in the vertices, which leaves the matrix with size and
// position.
void drawFlyer(OpeningScene& scene, int k, float e) {
    FlyerView view;
    const GLsizei count = prepareFlyer(scene, k, e, &view);
    if (!view.visible) return;
    const Flyer& f = scene.flyers[k];
    glPushMatrix();
    glTranslatef(f.x, f.y, view.z);
    glScalef(f.size, f.size, f.size);

    const GLsizei stride = FLOATS_PER_FLYER_VERTEX * sizeof(float);
    // 36 bytes per vertex as transformFlyerMesh writes them: position in floats 0 to 2, colour in
    // 3 to 5, reflection vector in 6 to 8.
    glVertexPointer(3, GL_FLOAT, stride, scene.flyerVertices);
    glColorPointer(3, GL_FLOAT, stride, scene.flyerVertices + 3);
    glTexCoordPointer(3, GL_FLOAT, stride, scene.flyerVertices + 6);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_CUBE_MAP, KavicsCubeMap);
    setFlyerCombiner(view.alpha);

    if (view.alpha < 0.98f) {
        // Still fading in: lay down the depth first, then blend only the front surface.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glShadeModel(GL_FLAT);
        glDrawArrays(GL_TRIANGLES, 0, count);

        glEnable(GL_TEXTURE_CUBE_MAP);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glDepthMask(GL_FALSE);
        // Passes just the fragments whose depth the first pass left, so the flyer's back doesn't
        // show through. This needs the same vertices and matrices in both passes.
        glDepthFunc(GL_EQUAL);
        glShadeModel(GL_SMOOTH);
        glDrawArrays(GL_TRIANGLES, 0, count);

        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glEnable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDrawArrays(GL_TRIANGLES, 0, count);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glPopMatrix();
}

// Adapters that let the walk, which knows nothing of OpenGL, call the drawing code; context is the
// OpeningScene given in drawOpeningScene.
void drawSpriteElement(void* context, int j, float b) {
    drawSprite(static_cast<OpeningScene*>(context)->sprites[j], b);
}

void drawFlyerElement(void* context, int k, float e) {
    drawFlyer(*static_cast<OpeningScene*>(context), k, e);
}

}  // namespace

// ---------------------------------------------------------------- 3. create / draw / destroy

OpeningScene* newOpeningScene() {
    OpeningScene* scene = new OpeningScene{};
    for (int level = 0; level < FLYER_LEVELS; ++level) scene->lodCells[level] = LOD_CELLS[level];
    scene->flyers = static_cast<Flyer*>(AllocAligned(32, FLYER_COUNT * sizeof(Flyer)));
    scene->sprites = static_cast<Sprite*>(AllocAligned(32, SPRITE_COUNT * sizeof(Sprite)));
    scene->depthKeys =
        static_cast<DepthKey*>(AllocAligned(32, DEPTH_KEY_COUNT * sizeof(DepthKey)));
    // On failure the scene is returned with ready still false: the draw, restart and skip
    // functions then do nothing, and deleteOpeningScene still takes it.
    if (!scene->flyers || !scene->sprites || !scene->depthKeys) return scene;

    placeFlyers(scene->flyers, RandomTable, AspectRatio);
    placeSprites(scene->sprites, RandomTable);

    for (int level = 0; level < FLYER_LEVELS; ++level) {
        // The radius grows with the cell count, 1.26 for 7 cells and 4.5 for 25, as makeCluster
        // scales the sources, so one shape keeps its form across levels.
        const float radius = 0.18f * static_cast<float>(scene->lodCells[level]);
        scene->lodBolbs[level] = new SimaBolb(scene->lodCells[level], radius, radius * radius);
    }
    if (!buildFlyerMeshes(*scene)) return scene;

    // The scratch holds the largest mesh; never less than the show's fixed 2,144,952 bytes.
    int largest = 0;
    for (int m = 0; m < FLYER_MESH_COUNT; ++m)
        if (scene->meshTriangles[m] > largest) largest = scene->meshTriangles[m];
    size_t bytes = static_cast<size_t>(largest) * 3 * FLOATS_PER_FLYER_VERTEX * sizeof(float);
    // The minimum holds 59,582 vertices of 36 bytes.
    if (bytes < FLYER_VERTEX_BYTES) bytes = FLYER_VERTEX_BYTES;
    scene->flyerVertices = static_cast<float*>(AllocAligned(64, bytes));
    if (scene->flyerVertices)
        scene->flyerVertexCapacity =
            static_cast<int>(bytes / (FLOATS_PER_FLYER_VERTEX * sizeof(float)));
    scene->ready = true;
    return scene;
}

// Accepts null and a scene whose creation stopped early, where some builders may be missing.
// destroy() has to come before delete.
void deleteOpeningScene(OpeningScene* scene) {
    if (!scene) return;
    for (SimaBolb*& bolb : scene->lodBolbs) {
        if (!bolb) continue;
        bolb->destroy();
        delete bolb;
        bolb = nullptr;
    }
    FreeAligned(scene->meshData);
    FreeAligned(scene->flyerVertices);
    FreeAligned(scene->flyers);
    FreeAligned(scene->sprites);
    FreeAligned(scene->depthKeys);
    delete scene;
}

// Hands out the scene's own arrays, not copies, so respawns through it change the scene. It owns
// nothing and is valid while the scene lives.
OpeningElements openingElements(OpeningScene& scene) {
    return OpeningElements{scene.flyers, scene.sprites, scene.depthKeys};
}

namespace {
OpeningScene* Scene = nullptr;
}

void createOpeningScene() { Scene = newOpeningScene(); }

void drawOpeningScene(float beat) {
    // A scene whose blocks could not be allocated is quitting: draw nothing.
    if (!Scene || !Scene->ready) return;
    const SceneParamsRecord& params = SceneParams;
    const float b = beat - params.OpeningReplayOffset;
    const float e = b - params.FlyersStart;

    // OpenGL looks down negative z; the half turn puts the scene's positive depths in front of the
    // viewer.
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    glScalef(0.22f, 0.22f, 0.22f);
    // The stars go first because they ignore depth and would paint over the rest.
    if (params.StarfieldEnabled) drawStarfield(b);

    OpeningElements elements = openingElements(*Scene);
    const OpeningDrawer drawer{drawSpriteElement, drawFlyerElement, Scene};
    walkOpeningElements(elements, b, e, params.SpritesEnabled, params.FlyersEnabled,
                        AspectRatio, RandomTable, drawer);
}

// Puts back the initial placement and spawn times. Since respawns follow from those, the same
// beats then give the same flights again.
void restartOpeningScene() {
    if (!Scene || !Scene->ready) return;
    placeFlyers(Scene->flyers, RandomTable, AspectRatio);
    placeSprites(Scene->sprites, RandomTable);
}

void skipOpeningScene(float beat) {
    if (!Scene || !Scene->ready) return;
    const SceneParamsRecord& params = SceneParams;
    // Must form the two clocks exactly as drawOpeningScene does, or elements would respawn at
    // other beats.
    const float b = beat - params.OpeningReplayOffset;
    OpeningElements elements = openingElements(*Scene);
    respawnOpeningElements(elements, b, b - params.FlyersStart, params.SpritesEnabled,
                           params.FlyersEnabled, AspectRatio, RandomTable);
}

void destroyOpeningScene() {
    deleteOpeningScene(Scene);
    Scene = nullptr;
}
