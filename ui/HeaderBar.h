#pragma once
// The window-free part of the header bar: its button rectangles, the preset name it shows (with
// the modified mark and the USER badge), the SIZE percentage and the logo wave.

#include "ui/HitRect.h"
#include "ui/PresetEntry.h"

#include <cstdint>

constexpr HitRect kPrevPresetRect{318.0f, 16.0f, 30.0f, 30.0f};
constexpr HitRect kNextPresetRect{524.0f, 16.0f, 30.0f, 30.0f};
constexpr HitRect kPresetNameRect{348.0f, 16.0f, 176.0f, 30.0f};
constexpr HitRect kSaveRect{560.0f, 16.0f, 44.0f, 30.0f};
constexpr HitRect kEqualRect{622.0f, 18.0f, 124.0f, 26.0f};
constexpr HitRect kDeltaRect{752.0f, 18.0f, 84.0f, 26.0f};
constexpr HitRect kSizeRect{846.0f, 18.0f, 46.0f, 26.0f};
constexpr HitRect kPowerRect{900.0f, 18.0f, 36.0f, 26.0f};

// True when some value differs from the entry's by more than 0.1 % of (|entry value| + 1).
bool presetModified(const float* values, const float* entryValues);

struct HeaderPresetName {
    // Long enough for any preset name; a longer state text is cut at a character boundary, which
    // the name box's clip hides anyway.
    char text[256];
    bool userBadge;
};

// The name in the selector. `entry` is the selected row of the preset list, or null when none is
// selected; then the "preset" state text is shown, without its "user:" prefix, and never marked.
HeaderPresetName headerPresetName(const PresetEntry* entry, const char* presetState, const float* values);

struct SizeText {
    char text[16];
};

// The window width in percent of the 960-unit canvas, halves away from zero: "100%", "75%".
SizeText sizePercentText(double windowWidth);

// y of point i (0..22) of the logo's wave, which starts at x 24 and advances one unit a point.
float logoWaveY(int32_t i);
