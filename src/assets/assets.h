// Start-up textures, PNG pictures and the screen quads.
//
// Texture names are created by LoadTextures (or, for the loading picture, by
// LoadLoadingTexture) and live until process exit. Every picture comes from a PNG file of
// the data directory (see assets/data_file.h for the path rule and the "file not found"
// failure); the generated textures are in assets/procedural.h, the model file in
// assets/vtx.h. All GL calls need the context current on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/gl.h"

struct DataFile;

constexpr int CSIKOS_TEXTURE_COUNT = 4;
constexpr int NOISE_TEXTURE_COUNT = 23;
constexpr int KAVICS_FACE_COUNT = 6;

extern GLuint KavicsCubeMap;       // cube map kavics0..5.png, +X -X +Y -Y +Z -Z
extern GLuint KavicsAlphaCubeMap;  // the same faces, alpha = grey level
extern GLuint CsillagokTexture;    // starfield, alpha as decoded
extern GLuint SzovegTexture;       // closing text, alpha 255
extern GLuint CsikosTextures[CSIKOS_TEXTURE_COUNT];  // striped tube textures, alpha 255
extern GLuint NoiseTextures[NOISE_TEXTURE_COUNT];    // finale noise frames, alpha 255
extern GLuint GrainTexture;        // generated 512 x 512 grain
extern GLuint FractalTexture;      // generated 512 x 512 fractal noise

// A decoded picture: width * height pixels of 4 bytes (red, green, blue, alpha), rows
// bottom-up (the first row in the buffer is the picture's bottom row, so texture
// coordinate (0, 0) is its lower-left corner). Alpha is the picture's own where it has an
// alpha channel (or a transparency chunk) and 0 where it has none. The malloc'ed buffer
// belongs to the caller (FreePicture). An empty picture is {null, 0, 0}.
struct DecodedPicture {
    uint8_t* pixels;
    int width;
    int height;
};

// Reads data/<name> and decodes it as PNG. A missing file shows its "file not found"
// box (and posts a quit request); a corrupt or truncated one gives an empty picture and
// one warning line on stderr naming the file and the cause, and the show goes on.
DecodedPicture DecodePng(const char* name);
// DecodePng's warning, for a loader that decodes the bytes of data/<name> itself: call
// it when `file` was read but gave no picture.
void WarnDamagedPicture(const char* name, const DataFile& file);
// Decodes PNG bytes held in memory (palette, grey, grey + alpha, 16-bit and interlaced
// pictures are converted to the layout above). Never reads outside the given bytes and
// prints nothing.
DecodedPicture DecodePngBytes(const uint8_t* bytes, size_t size);
void FreePicture(DecodedPicture& picture);

// alpha := (red + green + blue) / 3, truncated, for rows * pixelsPerRow pixels.
void GreyToAlpha(int rows, uint8_t* pixels, int pixelsPerRow);
// Sets the alpha byte of every pixel to 255.
void ForceOpaque(DecodedPicture& picture);

// The file name of finale noise frame `index` (0..22): "noise00.png" ... "noise22.png".
// `name` needs 16 bytes.
void NoiseFileName(int index, char* name);

// Uploads a decoded picture into the 2D texture bound now: level 0, RGBA8, its own width
// and height, linear filters, no mipmaps. An empty picture makes an empty texture.
void UploadPictureTexture(const DecodedPicture& picture);

// Decodes data/<name> into the existing 2D texture `texture` with alpha forced to 255;
// linear filters, no mipmaps.
void LoadPictureTexture(const char* name, GLuint texture);

// Creates the loading picture's texture from "precalc.png" (an empty texture when it
// cannot be read).
GLuint LoadLoadingTexture();
// The loading picture: a 1.6 x 0.8 quad at distance 1 in the current colour. Leaves depth
// testing disabled.
void DrawLoadingQuad(GLuint texture);

// The rectangle DrawViewQuad covers, {left, bottom, right, top}, from the view extents;
// `inset` moves every edge inwards by 0.1 / sqrt(AspectRatio) on a landscape screen
// (0.1 * sqrt(AspectRatio) on a portrait one).
void ViewQuadRect(bool inset, float rect[4]);
// A quad at z = +1 that covers the whole view once the caller has turned the model-view
// half a turn; `inset` moves every edge inwards a little. Draws the bound 2D texture
// (enables 2D texturing and disables it again).
void DrawViewQuad(bool inset);

// Creates every start-up texture, the generated ones included, in the fixed order:
// grain, fractal, the two cube maps, stars, closing text, stripes, noise frames.
void LoadTextures();
