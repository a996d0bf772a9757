#pragma once
// What the loudness panel shows for a set of readings: its texts and their colours, and where
// the short-term bar, the momentary marker and the target marker go. Window-free; the panel's
// drawing only places what this returns.

#include "ui/HitRect.h"
#include "ui/PaletteRole.h"

constexpr HitRect kLoudnessResetRect{874.0f, 275.0f, 50.0f, 18.0f};
constexpr float kLoudnessBarX = 706.0f;
constexpr float kLoudnessBarWidth = 216.0f;

// A loudness in LUFS to its share of the bar: -36 at the left end, 0 at the right, clamped.
// A value that is not a number sits at the left end.
float loudnessBarFraction(float lufs);

struct LoudnessText {
    char text[48];
    PaletteRole role;
};

struct LoudnessReadings {
    float momentary;   // LUFS, -100 for no reading
    float shortTerm;   // LUFS, -100 for no reading
    float integrated;  // LUFS, -100 for no reading
    float range;       // LU
    float truePeak;    // dBTP, -100 for no reading
    float target;      // LUFS, the target parameter
    float ceiling;     // dBTP, the ceiling parameter
};

struct LoudnessPanelView {
    LoudnessText integrated;  // the large figure, or a dash
    LoudnessText targetLine;  // distance from the target, or the target alone
    bool shortTermBar;        // whether the short-term bar is filled at all
    float shortTermWidth;     // its width in canvas units
    bool momentaryMarker;     // whether the momentary marker is drawn
    float momentaryX;         // its left edge
    float targetX;            // centre of the target marker
    LoudnessText rows[4];     // MOMENTARY, SHORT-TERM, RANGE, TRUE PEAK values
};

LoudnessPanelView loudnessPanelView(const LoudnessReadings& r);
