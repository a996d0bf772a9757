#pragma once
// Hit rectangles that the drawing code leaves behind each frame, and the codes of what the
// pointer can hit in the main view.

#include <cstdint>

struct HitRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Left and top edges belong to the rectangle, right and bottom edges do not, so neighbouring
// buttons never both claim a point; an all-zero rectangle therefore holds nothing.
inline bool hitRectContains(const HitRect& r, float px, float py) {
    return px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height;
}

enum HitTarget : int32_t {
    kHitNone = 0,
    kHitBandSolo = 50,
    kHitBandBypass = 51,
    kHitBandAuto = 52,
    kHitPower = 99,
    kHitKnob = 100,
    kHitPrevPreset = 101,
    kHitNextPreset = 102,
    kHitPresetName = 103,
    kHitSave = 104,
    kHitSize = 105,
    kHitEqual = 106,
    kHitDelta = 107,
    kHitFinalAuto = 108,
    kHitLoudnessReset = 109,
};
