#pragma once
// The editor's knob table: where each knob sits, how big it is and how it is drawn and hit.
// Plain data, so that layout and hit rules can be checked without a window.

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
constexpr int32_t kControlsPerBand = 5;
inline constexpr int32_t kBandFirstControl[3] = {7, 12, 17};

inline constexpr ControlSpec kControlTable[kControlCount] = {
    {0, 480.0f, 156.0f, 52.0f, "QUELLOR", kControlMacro},
    {1, 735.0f, 146.0f, 30.0f, "INPUT", kControlLarge},
    {2, 864.0f, 146.0f, 30.0f, "CEILING", kControlLarge},
    {3, 52.0f, 514.0f, 14.0f, "LOW / MID", kControlSmall},
    {4, 200.0f, 514.0f, 14.0f, "MID / HIGH", kControlSmall},
    {5, 348.0f, 514.0f, 14.0f, "FINAL RELEASE", kControlSmall},
    {7, 594.0f, 514.0f, 14.0f, "TARGET", kControlSmall},
    {10, 76.0f, 650.0f, 20.0f, "DRIVE", kControlBand},
    {11, 168.0f, 650.0f, 20.0f, "CHARACTER", kControlBand},
    {12, 260.0f, 650.0f, 20.0f, "RELEASE", kControlBand},
    {14, 76.0f, 746.0f, 18.0f, "LINK", kControlBand},
    {15, 168.0f, 746.0f, 18.0f, "LEVEL", kControlBand},
    {18, 388.0f, 650.0f, 20.0f, "DRIVE", kControlBand},
    {19, 480.0f, 650.0f, 20.0f, "CHARACTER", kControlBand},
    {20, 572.0f, 650.0f, 20.0f, "RELEASE", kControlBand},
    {22, 388.0f, 746.0f, 18.0f, "LINK", kControlBand},
    {23, 480.0f, 746.0f, 18.0f, "LEVEL", kControlBand},
    {26, 700.0f, 650.0f, 20.0f, "DRIVE", kControlBand},
    {27, 792.0f, 650.0f, 20.0f, "CHARACTER", kControlBand},
    {28, 884.0f, 650.0f, 20.0f, "RELEASE", kControlBand},
    {30, 700.0f, 746.0f, 18.0f, "LINK", kControlBand},
    {31, 792.0f, 746.0f, 18.0f, "LEVEL", kControlBand},
};
