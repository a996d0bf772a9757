#pragma once
// How a knob position 0..1 maps to a parameter value and back, and how a value reads on screen.
// No window needed: the drawing and the pointer input both go through these.

#include "plugin/ParameterTable.h"

#include <cstdint>

// The dial of every knob spans 270 degrees, clockwise on screen from lower left to lower right.
constexpr float kKnobStartAngle = 2.3561945f;  // 3 pi / 4
constexpr float kKnobSweep = 4.712389f;        // 3 pi / 2
constexpr float kKnobEndAngle = 7.0685835f;    // 9 pi / 4

// Knobs whose value arc grows from 0 to either side and whose dB text carries a sign.
inline constexpr int32_t kZeroCentredParameters[4] = {
    kParamInput, bandParameter(0, kBandLevel), bandParameter(1, kBandLevel), bandParameter(2, kBandLevel)};

bool isZeroCentredParameter(int32_t index);
bool isCharacterParameter(int32_t index);

// Plain value for a knob position; the position is clamped to 0..1. An index outside the input
// parameters gives 0.
float parameterFromNormalized(int32_t index, float norm);

// Knob position for a plain value, not clamped: values outside the range land outside 0..1.
// A value that has no position (not a number, or not positive on a logarithmic row) sits at 0.
float parameterToNormalized(int32_t index, float value);

// Value texts are short and live on the stack: drawing a knob allocates nothing.
struct ControlValueText {
    char text[24];
};

ControlValueText formatControlValue(int32_t index, float value);

// The stretch of the dial that the value arc covers, from the smaller to the larger angle.
struct KnobArc {
    float valueAngle;
    float from;
    float to;
    bool visible;  // false when the value sits on the arc's start, where nothing is drawn
};

KnobArc knobArcFor(int32_t index, float value);
