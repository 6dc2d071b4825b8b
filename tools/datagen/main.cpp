// datagen OUTPUT_DIR FONT_DIR: writes every data file of the show into OUTPUT_DIR, using
// the DejaVu fonts in FONT_DIR.
// datagen --icon FILE: writes the Windows program's icon (a .ico file) to FILE.
// Exit code 0 on success, 1 on any failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "datagen.h"
#include "text.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--icon") == 0) return datagen::writeIconFile(argv[2]) ? 0 : 1;
    if (argc != 3) {
        std::fprintf(stderr, "usage: datagen OUTPUT_DIR FONT_DIR\n       datagen --icon FILE\n");
        return 1;
    }
    std::string fontDir = argv[2];
    datagen::Fonts fonts{fontDir + "/DejaVuSans-Bold.ttf", fontDir + "/DejaVuSans.ttf"};
    for (const std::string& path : {fonts.bold, fonts.regular}) {
        datagen::Font font(path);
        if (!font.ok()) {
            std::fprintf(stderr, "datagen: cannot load the font %s\n", path.c_str());
            return 1;
        }
    }
    return datagen::writeAllDataFiles(argv[1], fonts) ? 0 : 1;
}
