/*
 * Converts between knob positions and parameter values, and derives the value text and dial arc
 * from a value. Both conversions read range and curve from the same row of kParameterTable, so
 * they must be changed together to stay inverse. knobArcFor builds on parameterToNormalized, while
 * formatControlValue works from the plain value and the row's unit. The index is checked before a
 * row is read, because callers may pass one outside the input parameters.
 */
#include "ui/KnobMapping.h"

#include "plugin/ParameterTable.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool isInputParameter(int32_t index) {
    return index >= 0 && index < int32_t(kInputParameterCount);
}

}  // namespace

bool isZeroCentredParameter(int32_t index) {
    for (int32_t p : kZeroCentredParameters)
        if (p == index) return true;
    return false;
}

bool isCharacterParameter(int32_t index) {
    for (uint32_t band = 0; band < 3; ++band)
        if (index == int32_t(bandParameter(band, kBandCharacter))) return true;
    return false;
}

float parameterFromNormalized(int32_t index, float norm) {
    if (!isInputParameter(index)) return 0.0f;
    const ParameterInfo& row = kParameterTable[index];
    // A position that is not a number would otherwise slip through both comparisons.
    if (!(norm > 0.0f)) norm = 0.0f;
    if (norm > 1.0f) norm = 1.0f;
    // Equal knob steps multiply the value by equal ratios, which needs a positive min and max: a
    // row from 20 to 20000 gives about 632 at 0.5.
    if (row.curve == kCurveLogarithmic) return row.min * std::pow(row.max / row.min, norm);
    const float v = (row.max - row.min) * norm + row.min;
    // Rounding makes the knob snap to whole values; on a 0 to 1 row, 0.5 already gives 1 because
    // halves round away from zero.
    if (row.curve == kCurveInteger || row.curve == kCurveToggle) return std::round(v);
    return v;
}

float parameterToNormalized(int32_t index, float value) {
    if (!isInputParameter(index) || std::isnan(value)) return 0.0f;
    const ParameterInfo& row = kParameterTable[index];
    if (row.curve == kCurveLogarithmic) {
        // Zero and negative values have no logarithm, so they leave before the division.
        if (!(value > 0.0f)) return 0.0f;
        return std::log(value / row.min) / std::log(row.max / row.min);
    }
    return (value - row.min) / (row.max - row.min);
}

ControlValueText formatControlValue(int32_t index, float value) {
    ControlValueText out;
    out.text[0] = '\0';
    if (!isInputParameter(index)) return out;
    char* buf = out.text;
    const size_t size = sizeof(out.text);
    const double v = value;
    // Tested before the unit, so the end words replace the number near both limits of a character
    // knob.
    if (isCharacterParameter(index)) {
        if (value < 0.5f)
            std::snprintf(buf, size, "CLEAN");
        else if (value > 99.5f)
            std::snprintf(buf, size, "CLIP");
        else
            std::snprintf(buf, size, "%.0f %%", v);
        return out;
    }
    const char* unit = kParameterTable[index].unit;
    if (std::strcmp(unit, "Hz") == 0) {
        // The unit string selects the format, and precision drops as values grow: 1500 reads "1.5
        // kHz" and 12000 reads "12 kHz".
        if (value >= 10000.0f)
            std::snprintf(buf, size, "%.0f kHz", double(value * 0.001f));
        else if (value >= 1000.0f)
            std::snprintf(buf, size, "%.1f kHz", double(value * 0.001f));
        else
            std::snprintf(buf, size, "%.0f Hz", v);
    } else if (std::strcmp(unit, "ms") == 0) {
        if (value >= 1000.0f)
            std::snprintf(buf, size, "%.2f s", double(value * 0.001f));
        else if (value < 10.0f)
            std::snprintf(buf, size, "%.1f ms", v);
        else
            std::snprintf(buf, size, "%.0f ms", v);
    } else if (std::strcmp(unit, "dBTP") == 0) {
        std::snprintf(buf, size, "%.1f dBTP", v);
    } else if (std::strcmp(unit, "LUFS") == 0) {
        std::snprintf(buf, size, "%.1f LUFS", v);
    } else if (std::strcmp(unit, "dB") == 0) {
        // Values closer to zero than 0.05 take the unsigned form, so 0.02 reads "0.0 dB" and not
        // "+0.0 dB".
        if (isZeroCentredParameter(index) && std::fabs(value) >= 0.05f)
            std::snprintf(buf, size, "%+.1f dB", v);
        else
            std::snprintf(buf, size, "%.1f dB", v);
    } else if (std::strcmp(unit, "%") == 0) {
        std::snprintf(buf, size, "%.0f %%", v);
    } else {
        std::snprintf(buf, size, "%.2f", v);
    }
    return out;
}

KnobArc knobArcFor(int32_t index, float value) {
    KnobArc arc;
    arc.valueAngle = kKnobStartAngle + parameterToNormalized(index, value) * kKnobSweep;
    float start = kKnobStartAngle;
    // The arc starts where 0 sits on the dial; on a -24 to 24 row that is position 0.5, straight
    // up. Other knobs start at the lower left.
    if (isZeroCentredParameter(index))
        start = kKnobStartAngle + parameterToNormalized(index, 0.0f) * kKnobSweep;
    arc.from = std::fmin(start, arc.valueAngle);
    arc.to = std::fmax(start, arc.valueAngle);
    arc.visible = std::fabs(arc.valueAngle - start) > 0.002f;
    return arc;
}
