// Command-line options. Without options the demo behaves exactly as the show was made:
// full screen, real-time sound, dialogs for fatal errors.
#pragma once

struct Options {
    bool windowed = false;
    int windowWidth = 1280, windowHeight = 720;
    bool dialogs = true;
    bool help = false;
};

// Parses argv into *options. Returns false and writes a message to *error on a bad option.
bool parseOptions(int argc, char** argv, Options* options, const char** error);
const char* usageText();
