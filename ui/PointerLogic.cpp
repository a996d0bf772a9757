/*
 * Decides what a pointer event means, from its numbers alone: what was hit, how far a knob moves,
 * and which preset, window size or scroll position follows. Hit testing takes canvas units, so the
 * caller divides window positions by pointerScaleForWidth first. The hit it returns can then be
 * compared with the stored press by isRepeatedPress. The functions keep no state; the caller
 * stores the results.
 */
#include "ui/PointerLogic.h"

#include "ui/EditorLayout.h"

#include <algorithm>
#include <cmath>

float pointerScaleForWidth(float windowWidth) {
    const float s = canvasScaleForWidth(windowWidth);
    // A zero-sized window would turn every position into infinity.
    return (s > 0.0f && std::isfinite(s)) ? s : 1.0f;
}

bool knobContains(const ControlSpec& spec, float x, float y) {
    const float r = spec.radius;
    // With radius 12 at cx 100, x from 82 up to but not including 208 hits, which takes in the
    // label.
    if (spec.kind == kControlSmall)
        return x >= spec.cx - 6.0f - r && x < spec.cx + r + 96.0f && y >= spec.cy - 6.0f - r && y < spec.cy + r + 6.0f;
    const float reach = r + (spec.kind == kControlMacro ? 24.0f : 9.0f);
    const float dx = x - spec.cx;
    const float dy = y - spec.cy;
    return dx * dx + dy * dy <= reach * reach;
}

int32_t knobAt(const ControlSpec* controls, int32_t count, float x, float y) {
    for (int32_t i = 0; i < count; ++i)
        if (knobContains(controls[i], x, y)) return i;
    return -1;
}

PointerHit hitTestMainView(const ControlSpec* controls, int32_t count, const MainViewRects& rects, float x, float y) {
    const int32_t knob = knobAt(controls, count, x, y);
    if (knob >= 0) return {kHitKnob, knob, -1};

    const struct {
        const HitRect* rect;
        int32_t code;
    } buttons[] = {
        {&rects.prevPreset, kHitPrevPreset}, {&rects.nextPreset, kHitNextPreset}, {&rects.presetName, kHitPresetName},
        {&rects.save, kHitSave},             {&rects.power, kHitPower},           {&rects.size, kHitSize},
        {&rects.equal, kHitEqual},           {&rects.delta, kHitDelta},           {&rects.finalAuto, kHitFinalAuto},
        {&rects.reset, kHitLoudnessReset},
    };
    for (const auto& b : buttons)
        if (hitRectContains(*b.rect, x, y)) return {b.code, -1, -1};

    // Same order as the second index of bandButtons; reordering one without the other would swap
    // the buttons' actions.
    static constexpr int32_t kBandCodes[3] = {kHitBandSolo, kHitBandBypass, kHitBandAuto};
    for (int32_t band = 0; band < 3; ++band)
        for (int32_t slot = 0; slot < 3; ++slot)
            if (hitRectContains(rects.bandButtons[band][slot], x, y)) return {kBandCodes[slot], -1, band};
    return {kHitNone, -1, -1};
}

bool isRepeatedPress(const PressRecord& last, const PointerHit& hit, uint32_t time) {
    // The unsigned difference stays right across a wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return hit.target == last.target && hit.control == last.control && hit.band == last.band &&
           uint32_t(time - last.time) <= kRepeatedPressWindowMs;
}

float dragTravelForKnob(int32_t kind, bool shift) {
    if (shift) return 1000.0f;
    return kind == kControlMacro ? 300.0f : 220.0f;
}

float dragNormalized(float startNorm, float startY, float y, int32_t kind, bool shift) {
    // y grows downwards, so 110 units up on an ordinary knob add 0.5. A change of `shift` rescales
    // the whole travel since startY, so the position jumps unless the caller takes a new start
    // point.
    return startNorm + (startY - y) / dragTravelForKnob(kind, shift);
}

float wheelNormalized(float norm, float delta, bool shift) {
    if (!std::isfinite(delta)) return norm;
    // A delta of 1 moves a fortieth of the range, or 1/250 with shift.
    return norm + delta * (shift ? 0.004f : 0.025f);
}

float toggledValue(float value) {
    return value > 0.5f ? 0.0f : 1.0f;
}

int32_t steppedPresetIndex(int32_t current, int32_t count, bool next) {
    if (count <= 0) return -1;
    // C++ remainder takes the sign of the dividend, as the rule wants. Widened so that no
    // current index can overflow the step.
    const int64_t n = count;
    const int64_t stepped = int64_t(current) + (next ? 1 : -1);
    // Adding n lifts a negative remainder into range, and the second remainder folds the rest
    // back. Of 5 entries, previous from 0 gives (5 - 1) % 5 = 4, and next from 4 gives 0.
    return int32_t((n + stepped % n) % n);
}

WindowSize nextWindowSize(float windowWidth) {
    const float s = windowWidth * 0.0010416667f;
    // Stays in force when no branch below matches, which is how 1.49 and above returns to the
    // smallest size. Each limit lies 0.01 under a step, so float error cannot pick the current
    // size again: 960 wide gives about 1.0 and moves on to 1200 x 1025.
    float scale = 0.75f;
    if (s < 0.74f)
        scale = 0.75f;
    else if (s < 0.99f)
        scale = 1.0f;
    else if (s < 1.24f)
        scale = 1.25f;
    else if (s < 1.49f)
        scale = 1.5f;
    return {uint32_t(std::lround(kCanvasWidth * scale)), uint32_t(std::lround(kCanvasHeight * scale))};
}

int32_t nextMeterResetCounter(int32_t counter) {
    // Unsigned addition wraps, where adding to the largest int32_t would be undefined.
    return int32_t(uint32_t(counter) + 1u);
}

std::string meterResetText(int32_t counter) {
    return std::to_string(counter);
}

float browserScrollAfterWheel(float scroll, float delta, float maxScroll) {
    if (!std::isfinite(delta)) return scroll;
    // A negative maxScroll, from a list shorter than its view, is raised to 0 first. Each unit of
    // delta moves 40: scroll 100 with delta 1 gives 60.
    return std::max(std::min(scroll - delta * 40.0f, std::max(maxScroll, 0.0f)), 0.0f);
}
