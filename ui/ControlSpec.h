#pragma once
// The editor's knob table: where each knob sits, how big it is and how it is drawn and hit.
// Plain data, so that layout and hit rules can be checked without a window.

#include "plugin/ParameterTable.h"

#include <cstdint>

enum ControlKind : int32_t {
    kControlBand = 0,   // band panel knob: label and value under it, band colour
    kControlMacro = 1,  // the large bipolar macro knob with its own drawing
    kControlLarge = 2,  // INPUT and CEILING in the top panel
    kControlSmall = 3,  // bottom strip knob: label and value to its right
};

struct ControlSpec {
    int32_t param;
    float cx;
    float cy;
    float radius;
    const char* label;
    int32_t kind;
};

constexpr int32_t kControlCount = 22;
// The macro knob opens the table; it has a drawing of its own.
constexpr int32_t kMacroControl = 0;
// The band knobs close the table, five for each band in the same order.
constexpr int32_t kControlsPerBand = 5;
inline constexpr int32_t kBandFirstControl[3] = {kControlCount - 3 * kControlsPerBand,
                                                 kControlCount - 2 * kControlsPerBand,
                                                 kControlCount - kControlsPerBand};

inline constexpr ControlSpec kControlTable[kControlCount] = {
    {kParamQuellor, 480.0f, 156.0f, 52.0f, "QUELLOR", kControlMacro},
    {kParamInput, 735.0f, 146.0f, 30.0f, "INPUT", kControlLarge},
    {kParamCeiling, 864.0f, 146.0f, 30.0f, "CEILING", kControlLarge},
    {kParamXoverLow, 52.0f, 514.0f, 14.0f, "LOW / MID", kControlSmall},
    {kParamXoverHigh, 200.0f, 514.0f, 14.0f, "MID / HIGH", kControlSmall},
    {kParamRelease, 348.0f, 514.0f, 14.0f, "FINAL RELEASE", kControlSmall},
    {kParamTarget, 594.0f, 514.0f, 14.0f, "TARGET", kControlSmall},
    {bandParameter(0, kBandDrive), 76.0f, 650.0f, 20.0f, "DRIVE", kControlBand},
    {bandParameter(0, kBandCharacter), 168.0f, 650.0f, 20.0f, "CHARACTER", kControlBand},
    {bandParameter(0, kBandRelease), 260.0f, 650.0f, 20.0f, "RELEASE", kControlBand},
    {bandParameter(0, kBandLink), 76.0f, 746.0f, 18.0f, "LINK", kControlBand},
    {bandParameter(0, kBandLevel), 168.0f, 746.0f, 18.0f, "LEVEL", kControlBand},
    {bandParameter(1, kBandDrive), 388.0f, 650.0f, 20.0f, "DRIVE", kControlBand},
    {bandParameter(1, kBandCharacter), 480.0f, 650.0f, 20.0f, "CHARACTER", kControlBand},
    {bandParameter(1, kBandRelease), 572.0f, 650.0f, 20.0f, "RELEASE", kControlBand},
    {bandParameter(1, kBandLink), 388.0f, 746.0f, 18.0f, "LINK", kControlBand},
    {bandParameter(1, kBandLevel), 480.0f, 746.0f, 18.0f, "LEVEL", kControlBand},
    {bandParameter(2, kBandDrive), 700.0f, 650.0f, 20.0f, "DRIVE", kControlBand},
    {bandParameter(2, kBandCharacter), 792.0f, 650.0f, 20.0f, "CHARACTER", kControlBand},
    {bandParameter(2, kBandRelease), 884.0f, 650.0f, 20.0f, "RELEASE", kControlBand},
    {bandParameter(2, kBandLink), 700.0f, 746.0f, 18.0f, "LINK", kControlBand},
    {bandParameter(2, kBandLevel), 792.0f, 746.0f, 18.0f, "LEVEL", kControlBand},
};
