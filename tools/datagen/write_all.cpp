#include <cstdio>

#include "datagen.h"

namespace datagen {

namespace {
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool report(bool ok, const std::string& path) {
    if (!ok) std::fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
    return ok;
}
}  // namespace

bool writeAllDataFiles(const std::string& directory, const Fonts& fonts) {
    const std::string dir = directory + "/";
    bool ok = true;
    ok &= report(writePng(dir + "precalc.png", makePrecalc(fonts), false), dir + "precalc.png");
    ok &= report(writePng(dir + "csillagok.png", makeCsillagok(), false), dir + "csillagok.png");
    ok &= report(writePng(dir + "szoveg.png", makeSzoveg(fonts), false), dir + "szoveg.png");
    ok &= report(writePng(dir + "redvrelkman.png", makeRedvrelkman(fonts), false), dir + "redvrelkman.png");
    for (int i = 0; i < CSIKOS_COUNT; ++i) {
        std::string path = dir + "csikos" + std::to_string(i) + ".png";
        ok &= report(writePng(path, makeCsikos(i), false), path);
    }
    for (int i = 0; i < NOISE_FRAMES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "noise%02i.png", i);
        ok &= report(writeGreyPng(dir + name, makeNoiseFrame(i)), dir + name);
    }
    for (int i = 0; i < KAVICS_FACES; ++i) {
        std::string path = dir + "kavics" + std::to_string(i) + ".png";
        ok &= report(writePng(path, makeKavicsFace(i), false), path);
    }
    ok &= report(writeBytes(dir + "neon.wav", makeNeonWav()), dir + "neon.wav");
    ok &= report(writeBytes(dir + "ufo.vtx", makeUfoVtx()), dir + "ufo.vtx");
    return ok;
}

}  // namespace datagen
