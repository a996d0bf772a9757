#pragma once
// The window-free part of a band panel: the band's flags, its button rectangles, the reduction
// bar and texts, the frequency range and the character curve. The drawing code and the tests
// share these.

#include "ui/HitRect.h"
#include "ui/PaletteRole.h"

#include <cstdint>

constexpr float kBandPanelX[3] = {24.0f, 336.0f, 648.0f};
constexpr float kBandPanelY = 550.0f;
constexpr float kBandPanelWidth = 288.0f;
constexpr float kBandPanelHeight = 256.0f;
constexpr const char* kBandNames[3] = {"LOW", "MID", "HIGH"};

// Slots of a band's buttons in QuellorUI::bandButtonRects.
enum BandButtonSlot : int32_t {
    kBandSlotSolo = 0,
    kBandSlotBypass = 1,
    kBandSlotAuto = 2,
};

struct BandPanelFlags {
    bool bypassed;  // this band's BYPASS is on
    bool anySolo;   // some band is soloed
    bool ownSolo;   // this band is soloed
    bool audible;   // no band is soloed, or this one is
    bool muted;     // not heard: bypassed, or another band is soloed instead
};

// Flags of band 0, 1 or 2 from the 34 input values.
BandPanelFlags bandPanelFlags(const float* values, int32_t band);

// SOLO, BYPASS or AUTO of a band, in canvas units.
HitRect bandButtonRect(int32_t band, int32_t slot);

// The reduction bar in its 176-unit track: 12 dB fills it, and 0.024 dB or less draws nothing
// (width 0). Anything that is not a number draws nothing either.
float bandReductionBarWidth(float reductionDb);

struct BandText {
    char text[64];  // two knob value texts and the dash between them
    PaletteRole role;
};

// "-%.1f dB" in the bright colour above 0.05 dB, otherwise "0.0 dB" dimmed.
BandText bandReductionText(float reductionDb);

// "below 120 Hz", "120 Hz – 5.0 kHz", "above 5.0 kHz": the crossovers in the knobs' Hz format.
BandText bandRangeText(int32_t band, float crossoverLow, float crossoverHigh);

// Output of the band's soft clipper, at a ceiling of 1, for point i of 0..32 across the curve box
// (input 0 to 1.6 times the drive gain).
float bandCurveOutput(float driveDb, float character, int32_t i);

// Canvas y of that output in the curve box: 792 at 0, the ceiling line at 762 for 1 and above.
inline float bandCurveY(float output) {
    return 792.0f - 30.0f * (output < 1.0f ? output : 1.0f);
}
