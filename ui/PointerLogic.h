#pragma once
// The window-free rules of pointer input: what lies under a canvas point, when a press counts as
// a repeated press, how far a drag or a wheel step moves a knob, which preset the chevrons step
// to and what size the SIZE button picks next. The editor's handlers call these, and so do the
// tests.

#include "ui/ControlSpec.h"
#include "ui/HitRect.h"

#include <cstdint>
#include <string>

// Modifier bits of the framework's events that the pointer reads; Alt and the system key are
// ignored.
constexpr uint32_t kPointerShift = 1u;
constexpr uint32_t kPointerControl = 2u;

// Window pixels to canvas units: both axes are divided by the width-derived scale. A width that
// gives no usable scale (0 or not a number) is read as the plain 960-wide window.
float pointerScaleForWidth(float windowWidth);

// Hit rule of one knob: the small bottom-strip knobs take a half-open rectangle that covers their
// label to the right; the others a closed circle, 24 units beyond the macro knob's body and 9
// beyond every other.
bool knobContains(const ControlSpec& spec, float x, float y);

// The first knob of the table under the point, or -1.
int32_t knobAt(const ControlSpec* controls, int32_t count, float x, float y);

// The button rectangles as the last frame drew them.
struct MainViewRects {
    HitRect prevPreset;
    HitRect nextPreset;
    HitRect presetName;
    HitRect save;
    HitRect power;
    HitRect size;
    HitRect equal;
    HitRect delta;
    HitRect finalAuto;
    HitRect reset;
    HitRect bandButtons[3][3];  // per band: SOLO, BYPASS, AUTO
};

struct PointerHit {
    int32_t target;   // HitTarget
    int32_t control;  // index in the knob table for kHitKnob, else -1
    int32_t band;     // band of a band button, else -1
};

// Knobs first, so that a knob wins over any button it overlaps; then the buttons in a fixed
// order; else nothing.
PointerHit hitTestMainView(const ControlSpec* controls, int32_t count, const MainViewRects& rects, float x, float y);

// The last press in the main view. A target of -1 never matches, which is how a reset to the
// default keeps the next press from counting as a repeated one.
struct PressRecord {
    int32_t target = -1;
    int32_t control = -1;
    int32_t band = -1;
    uint32_t time = 0;
};

constexpr uint32_t kRepeatedPressWindowMs = 349;

// Same target, knob and band, at most 349 ms later; the time stamps wrap in 32 bits.
bool isRepeatedPress(const PressRecord& last, const PointerHit& hit, uint32_t time);

// Logical pixels of drag travel that cover a knob's whole range.
float dragTravelForKnob(int32_t kind, bool shift);

// Knob position during a drag: moving up raises it. Not clamped; the mapping to a value clamps.
float dragNormalized(float startNorm, float startY, float y, int32_t kind, bool shift);

// Knob position after a wheel step of `delta` (the event's vertical delta). A delta that is not a
// number or infinite moves nothing, so a broken event never throws a knob to a limit.
float wheelNormalized(float norm, float delta, bool shift);

// A toggle's value after a press: off when it is on (above 0.5), else on.
float toggledValue(float value);

// The preset the chevrons select from `current` (-1 for none) in a list of `count` entries; the
// remainder takes the sign of the dividend, so previous from none lands on count - 2. A list
// without entries gives -1.
int32_t steppedPresetIndex(int32_t current, int32_t count, bool next);

struct WindowSize {
    uint32_t width;
    uint32_t height;
};

// The size after a SIZE press: 720, 960, 1200 and 1440 wide in turn, from 1440 back to 720.
WindowSize nextWindowSize(float windowWidth);

// The loudness reset counter after a press. It wraps from the largest count to the smallest
// rather than overflowing; the text still changes, so the processor still resets.
int32_t nextMeterResetCounter(int32_t counter);

// The counter as the "meter_reset" state text: decimal digits, a "-" for a negative count.
std::string meterResetText(int32_t counter);

// The browser's scroll after a wheel step of `delta` over a list whose largest scroll is
// `maxScroll`; a positive delta scrolls toward the top. A delta that is not a number or infinite
// leaves the scroll where it is.
float browserScrollAfterWheel(float scroll, float delta, float maxScroll);
