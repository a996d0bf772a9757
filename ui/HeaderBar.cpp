/*
 * Turns the selected preset row, the live parameter values and the window width into the header's
 * short texts, and computes the logo curve. headerPresetName first picks a source for the name,
 * then asks presetModified whether to mark it, and last cuts the text to the room left. Results
 * come back by value in fixed arrays, so no call depends on an earlier one.
 */
#include "ui/HeaderBar.h"

#include <cmath>
#include <cstdio>
#include <cstring>

bool presetModified(const float* values, const float* entryValues) {
    for (uint32_t k = 0; k < kInputParameterCount; ++k) {
        const float e = entryValues[k];
        // Written as "not within" so that a value that is not a number counts as changed.
        if (!(std::fabs(values[k] - e) <= (std::fabs(e) + 1.0f) * 0.001f)) return true;
    }
    return false;
}

namespace {

// Copies at most room - 1 bytes of UTF-8 text without splitting a character.
void copyUtf8(char* out, size_t room, const char* text) {
    size_t n = std::strlen(text);
    if (n >= room) {
        // Steps back over UTF-8 continuation bytes until text[n] begins a character, so the cut
        // falls just before it.
        n = room - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

HeaderPresetName headerPresetName(const PresetEntry* entry, const char* presetState, const float* values) {
    HeaderPresetName out;
    out.text[0] = '\0';
    out.userBadge = false;
    const char* shown = "";
    if (entry != nullptr) {
        shown = entry->name.c_str();
        out.userBadge = entry->isUser;
    } else if (presetState != nullptr) {
        shown = std::strncmp(presetState, "user:", 5) == 0 ? presetState + 5 : presetState;
    }
    if (shown[0] == '\0') shown = "Custom";
    const bool marked = entry != nullptr && presetModified(values, entry->values);
    // Holding back two bytes leaves room for " *": at most 253 bytes of name, two for the mark and
    // the terminator fill the 256.
    copyUtf8(out.text, marked ? sizeof(out.text) - 2 : sizeof(out.text), shown);
    if (marked) std::strcat(out.text, " *");
    return out;
}

SizeText sizePercentText(double windowWidth) {
    SizeText out;
    // 720 gives 75; clamping comes before the int conversion, which is undefined out of range.
    const double percent = std::isfinite(windowWidth) ? std::round(windowWidth * 100.0 / 960.0) : 0.0;
    std::snprintf(out.text, sizeof(out.text), "%d%%", int(std::fmax(0.0, std::fmin(percent, 99999.0))));
    return out;
}

float logoWaveY(int32_t i) {
    const float s = float(i) / 22.0f;
    const float c = (0.45f + 0.55f * std::sin(3.14159f * s)) * std::sin(18.0f * s);
    float d = 14.0f * c;
    if (d < -9.0f) d = -9.0f;
    if (d > 9.0f) d = 9.0f;
    return 30.0f - d;
}
