// The finale's picture as numbers: everything it draws follows from the beat alone.
#pragma once

constexpr float FINALE_START_BEAT = 368.0f;

// What one finale frame draws. T is beat - FINALE_START_BEAT.
struct FinaleFrame {
    int noiseIndex;             // index into NoiseTextures, 0..22
    float noiseBrightness;      // grey level of the noise picture, 1 -> 0 over T 12..20
    bool grainShown;            // the tinted grain flash, T < 8
    float grainColor[3];
    bool firstLineShown;        // 6 <= T <= 12
    float firstLineBrightness;
    float firstLineOffset[2];   // per-frame jitter of the first line, around (-0.18, 0.02)
    bool secondLineShown;       // T > 22
    float secondLineBrightness;
};

// Needs the RandomTable.
FinaleFrame computeFinaleFrame(float beat);
