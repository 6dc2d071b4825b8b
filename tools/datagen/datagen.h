// The show's data files, made from code: every function is deterministic (the same bytes
// on every run). File names and sizes are the ones the demo loads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace datagen {

// Fonts the pictures use (fonts-dejavu-core).
struct Fonts {
    std::string bold;     // DejaVuSans-Bold.ttf
    std::string regular;  // DejaVuSans.ttf
};

constexpr int NOISE_FRAMES = 23;
constexpr int CSIKOS_COUNT = 4;
constexpr int KAVICS_FACES = 6;
constexpr int KAVICS_SIZE = 256;

Image makePrecalc(const Fonts& fonts);        // 1024 x 512 loading picture
Image makeCsillagok();                        // 512 x 512 tiling starfield
Image makeSzoveg(const Fonts& fonts);         // 1024 x 512 closing text
Image makeRedvrelkman(const Fonts& fonts);    // 1024 x 512, eight word tiles
Image makeCsikos(int index);                  // 256 x 256 tiling stripes, 0..3
Image makeNoiseFrame(int frame);              // 256 x 256 static, 0..22 (a seamless loop)
Image makeKavicsFace(int face);               // KAVICS_SIZE square, +X -X +Y -Y +Z -Z

// The direction a cube-map face texel looks along (OpenGL face orientation), for the
// texel at PNG column `column` and PNG row `row` (row 0 at the top of the file; the demo
// uploads rows bottom-up, so the top row is t = 1).
void kavicsDirection(int face, int column, int row, int size, float direction[3]);

// neon.wav: 44,100 Hz, 16-bit stereo PCM, a loop of whole mains periods.
std::vector<uint8_t> makeNeonWav();
constexpr int NEON_SAMPLE_RATE = 44100;
constexpr int NEON_FRAMES = 44100;  // one second

// ufo.vtx: the saucer, groups of triangles in the model file layout.
std::vector<uint8_t> makeUfoVtx();

// Writes every file into `directory`; false (with a message on stderr) on a failure.
bool writeAllDataFiles(const std::string& directory, const Fonts& fonts);

// The Windows program's icon (not a data file of the show): the saucer on a round
// badge, RGBA with a transparent outside, at each of ICON_SIZES pixels square.
constexpr int ICON_SIZES[] = {16, 32, 48, 256};
Image makeIcon(int size);
// The .ico file of every size in ICON_SIZES order: 32-bit bitmaps with their masks, the
// 256-pixel picture as a PNG. Empty if a picture cannot be encoded.
std::vector<uint8_t> makeIconFile();
// Writes makeIconFile() to `path`; false (with a message on stderr) on a failure.
bool writeIconFile(const std::string& path);

}  // namespace datagen
