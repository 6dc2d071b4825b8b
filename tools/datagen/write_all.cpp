/*
 * Makes the data files one after another and writes them into one directory. Pictures go through
 * the PNG writers, the sound and the mesh through writeBytes, and each result passes through
 * report, which names a failed path on stderr. A failure doesn't stop the run, but makes it return
 * false at the end.
 */
#include <cstdio>

#include "datagen.h"

namespace datagen {

namespace {
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first so that the file is closed even after a short write. It also flushes the
    // buffer, so a full disk may show only here.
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
    auto picture = [&](const std::string& name, const Image& image) {
        // &= evaluates its right side even when ok is already false; a short-circuiting && would
        // skip the remaining files.
        ok &= report(writePng(dir + name, image, false), dir + name);
    };
    auto bytes = [&](const std::string& name, const std::vector<uint8_t>& data) {
        ok &= report(writeBytes(dir + name, data), dir + name);
    };
    picture("precalc.png", makePrecalc(fonts));
    picture("csillagok.png", makeCsillagok());
    picture("szoveg.png", makeSzoveg(fonts));
    picture("redvrelkman.png", makeRedvrelkman(fonts));
    for (int i = 0; i < CSIKOS_COUNT; ++i) picture("csikos" + std::to_string(i) + ".png", makeCsikos(i));
    for (int i = 0; i < NOISE_FRAMES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "noise%02i.png", i);
        ok &= report(writeGreyPng(dir + name, makeNoiseFrame(i)), dir + name);
    }
    for (int i = 0; i < KAVICS_FACES; ++i) picture("kavics" + std::to_string(i) + ".png", makeKavicsFace(i));
    bytes("neon.wav", makeNeonWav());
    bytes("ufo.vtx", makeUfoVtx());
    return ok;
}

bool writeIconFile(const std::string& path) { return report(writeBytes(path, makeIconFile()), path); }

}  // namespace datagen
