// Pointer input: presses, knob drags, repeated presses, the wheel and hovering. The save dialog
// takes the pointer while it is open, else the preset browser, else the main view.

#include "presets/UserPresetFiles.h"
#include "ui/BrowserLayout.h"
#include "ui/KnobMapping.h"
#include "ui/PointerLogic.h"
#include "ui/PresetList.h"
#include "ui/QuellorUI.h"

#include <algorithm>

// Turns window events into edits of parameters, presets and view state. The handlers divide
// positions by a scale taken from the window width, so hit rectangles stay in one fixed layout
// space at every size. A press on a knob opens a host gesture that motion then feeds and a release
// closes, while toggles, wheel steps and preset loads go through a complete begin, set and end for
// each parameter. The fields for dragging, the last press, the armed deletion and hovering carry
// state from one event to the next.
START_NAMESPACE_DISTRHO

namespace {

// The save dialog's text field, where a press drops the selection.
constexpr HitRect kDialogTextField{304.0f, 302.0f, 352.0f, 36.0f};

}  // namespace

// Gathers the editor's rectangles into one struct, because the hit logic is a free function that
// cannot see the members. Presses and hovering both come through here, so they agree on what lies
// under the pointer.
PointerHit QuellorUI::hitTest(float x, float y) const {
    MainViewRects rects;
    rects.prevPreset = prevPresetRect;
    rects.nextPreset = nextPresetRect;
    rects.presetName = presetNameRect;
    rects.save = saveRect;
    rects.power = powerRect;
    rects.size = sizeRect;
    rects.equal = equalRect;
    rects.delta = deltaRect;
    rects.finalAuto = finalAutoRect;
    rects.reset = resetRect;
    for (int32_t b = 0; b < 3; ++b)
        for (int32_t slot = 0; slot < 3; ++slot) rects.bandButtons[b][slot] = bandButtonRects[b][slot];
    return hitTestMainView(controls, controlCount, rects, x, y);
}

// Performs one whole host gesture: begin, set, end. Do not call it for a parameter whose drag is
// still open, since the gestures would nest. The bound check keeps an index past the input
// parameters from writing outside the stored values, though the host is still told.
void QuellorUI::editOnce(uint32_t index, float value) {
    editParameter(index, true);
    if (index < kInputParameterCount) values[index] = value;
    setParameterValue(index, value);
    editParameter(index, false);
    repaint();
}

// Closes the gesture that a knob press opened. With no drag running it does nothing, so it can be
// called on every press and release without sending the host an unmatched end.
void QuellorUI::endDrag() {
    if (dragControl < 0) return;
    editParameter(uint32_t(controls[dragControl].param), false);
    dragControl = -1;
    repaint();
}

// Loads a preset as a series of single edits, one for each input parameter, followed by the state
// string that identifies it. An index outside the list, such as -1 for no current preset, is
// ignored.
void QuellorUI::applyPreset(int32_t index) {
    if (index < 0 || size_t(index) >= presets.size()) return;
    currentPreset = index;
    // A copy: the values must not be read through the list while edits come back into the editor.
    const PresetEntry& entry = presets[size_t(index)];
    float preset[kInputParameterCount];
    std::copy(entry.values, entry.values + kInputParameterCount, preset);
    // Built before the first edit for the same reason as the copy above: the entry is not touched
    // once edits begin.
    const std::string state = presetStateForEntry(entry);
    for (uint32_t k = 0; k < kInputParameterCount; ++k) editOnce(k, preset[k]);
    presetState = state;
    setState("preset", presetState.c_str());
}

// Removes a user preset's file and rebuilds the list; factory entries are refused. Rebuilding can
// shift indices, so the current preset is remembered by its state key and looked up again
// afterwards.
void QuellorUI::deleteArmedPreset(int32_t index) {
    if (index < 0 || size_t(index) >= presets.size() || !presets[size_t(index)].isUser) return;
    const bool hadCurrent = currentPreset >= 0 && size_t(currentPreset) < presets.size();
    const std::string key = hadCurrent ? presetStateForEntry(presets[size_t(currentPreset)]) : std::string();

    // A failed deletion is not reported: the rebuilt list simply still shows the file.
    (void)deleteUserPreset(presets[size_t(index)].path);
    armedDelete = -1;
    rebuildPresetList();

    currentPreset = key.empty() ? -1 : presetIndexForState(presets, key);
    const BrowserLayout layout = layoutBrowserRows(factoryPresetCount, int32_t(presets.size()));
    // A shorter list may scroll less far: an offset of 120 with a new maximum of 80 becomes 80.
    browserScroll = std::min(browserScroll, layout.maxScroll());
}

void QuellorUI::cycleWindowSize() {
    const WindowSize size = nextWindowSize(float(getWidth()));
    setSize(size.width, size.height);
}

// Passes a new counter value as state text to request the reset, then blanks the displayed
// readings at once instead of waiting for new ones.
void QuellorUI::resetLoudnessMeters() {
    meterResetCounter = nextMeterResetCounter(meterResetCounter);
    setState("meter_reset", meterResetText(meterResetCounter).c_str());
    lufsMomentary = kNoReading;
    lufsShortTerm = kNoReading;
    lufsIntegrated = kNoReading;
    truePeakMax = kNoReading;
    loudnessRange = 0.0f;
    repaint();
}

// Reports every press as handled, even one outside the buttons and the field, so nothing behind
// the dialog reacts.
bool QuellorUI::onDialogPress(float x, float y) {
    if (hitRectContains(dialogSaveRect, x, y)) {
        commitSave();
    } else if (hitRectContains(dialogCancelRect, x, y)) {
        dialogOpen = false;
        repaint();
    } else if (hitRectContains(kDialogTextField, x, y)) {
        dialogTextSelected = false;
        repaint();
    }
    return true;
}

bool QuellorUI::onBrowserPress(float x, float y) {
    int32_t index = -1;
    bool onDelete = false;
    const int32_t kind = browserHitTest(x, y, index, onDelete);
    if (kind == kRowOpenFolder) {
        armedDelete = -1;
        openUserPresetFolder();
        browserOpen = false;
    } else if (kind == kRowPreset && onDelete) {
        // Deletion takes two presses on the same row's delete spot. The first arms it; a press on
        // another row's spot moves the arming there, and a press anywhere else in the browser
        // disarms it.
        if (armedDelete == index)
            deleteArmedPreset(index);
        else
            armedDelete = index;
    } else if (kind == kRowPreset) {
        armedDelete = -1;
        applyPreset(index);
        browserOpen = false;
    } else {
        armedDelete = -1;
        // Headers and the empty note keep the browser open; a press on no row closes it.
        if (kind != kRowSectionHeader && kind != kRowEmptyNote) browserOpen = false;
    }
    repaint();
    return true;
}

// Handles a press with no overlay open. The first switch deals with knobs, presets, dialogs and
// the other special targets; what falls through is a plain on/off parameter, flipped at the end.
bool QuellorUI::onMainViewPress(float x, float y, uint32_t mod, uint32_t time) {
    const PointerHit hit = hitTest(x, y);
    const PressRecord last{lastClickTarget, lastClickControl, lastClickBand, lastClickTime};
    const bool repeated = isRepeatedPress(last, hit, time);
    // A repeat already matches the stored target, so only its time needs refreshing.
    if (!repeated) {
        lastClickTarget = hit.target;
        lastClickControl = hit.control;
        lastClickBand = hit.band;
    }
    lastClickTime = time;

    switch (hit.target) {
        case kHitNone:
            return false;
        case kHitKnob: {
            const ControlSpec& spec = controls[hit.control];
            const uint32_t p = uint32_t(spec.param);
            if (repeated || (mod & kPointerControl) != 0) {
                editOnce(p, kParameterTable[p].def);
                // Forgets the target so that the next quick press starts a drag instead of
                // counting as another repeat.
                lastClickTarget = -1;
                return true;
            }
            dragControl = hit.control;
            // Motion measures from this anchor, not from the previous event, so rounding does not
            // build up during a drag.
            dragStartY = y;
            dragStartNorm = parameterToNormalized(int32_t(p), values[p]);
            editParameter(p, true);
            repaint();
            return true;
        }
        case kHitPower: {
            // Bypass is tracked in its own flag instead of the values array, so the gesture is
            // written out here. When bypassed, the press sends 0 and clears the flag.
            const float v = bypassed ? 0.0f : 1.0f;
            editParameter(kBypassParameter, true);
            setParameterValue(kBypassParameter, v);
            editParameter(kBypassParameter, false);
            bypassed = !bypassed;
            repaint();
            return true;
        }
        case kHitPrevPreset:
        case kHitNextPreset:
            applyPreset(steppedPresetIndex(currentPreset, int32_t(presets.size()), hit.target == kHitNextPreset));
            return true;
        case kHitPresetName:
            browserOpen = true;
            browserScroll = 0.0f;
            // The current preset is highlighted until the pointer moves.
            browserHoverIndex = currentPreset;
            armedDelete = -1;
            repaint();
            return true;
        case kHitSave:
            openSaveDialog();
            return true;
        case kHitSize:
            cycleWindowSize();
            return true;
        case kHitLoudnessReset:
            resetLoudnessMeters();
            return true;
        default:
            break;
    }

    // Only a placeholder: each case below replaces it, and the default returns before it could be
    // used as an index.
    uint32_t p = kInputParameterCount;
    switch (hit.target) {
        case kHitEqual: p = kParamEqual; break;
        case kHitDelta: p = kParamDelta; break;
        case kHitFinalAuto: p = kParamAutoRelease; break;
        case kHitBandSolo: p = bandParameter(uint32_t(hit.band), kBandSolo); break;
        case kHitBandBypass: p = bandParameter(uint32_t(hit.band), kBandBypass); break;
        case kHitBandAuto: p = bandParameter(uint32_t(hit.band), kBandAuto); break;
        default: return false;
    }
    editOnce(p, toggledValue(values[p]));
    return true;
}

bool QuellorUI::onMouse(const MouseEvent& event) {
    if (event.button != 1) return false;
    // At a scale of 1.5, a window position of 480 becomes 320 in layout units.
    const float s = pointerScaleForWidth(float(getWidth()));
    const float x = float(event.pos.getX()) / s;
    const float y = float(event.pos.getY()) / s;

    if (!event.press) {
        endDrag();
        return true;
    }
    // A release that never arrived must not leave the host with a gesture open for good.
    endDrag();

    if (dialogOpen) return onDialogPress(x, y);
    if (browserOpen) return onBrowserPress(x, y);
    return onMainViewPress(x, y, event.mod, event.time);
}

bool QuellorUI::onMotion(const MotionEvent& event) {
    const float s = pointerScaleForWidth(float(getWidth()));
    const float x = float(event.pos.getX()) / s;
    const float y = float(event.pos.getY()) / s;

    // Checked first, so a drag goes on when the pointer leaves the knob or crosses other controls.
    if (dragControl >= 0) {
        const ControlSpec& spec = controls[dragControl];
        const uint32_t p = uint32_t(spec.param);
        const float norm =
            dragNormalized(dragStartNorm, dragStartY, y, spec.kind, (event.mod & kPointerShift) != 0);
        const float v = parameterFromNormalized(int32_t(p), norm);
        // Skips unchanged values, so sideways movement sends the host nothing.
        if (v != values[p]) {
            values[p] = v;
            setParameterValue(p, v);
            repaint();
        }
        return true;
    }

    if (dialogOpen) {
        // 2 stands for save, 1 for cancel and 0 for neither.
        const int32_t hover = hitRectContains(dialogSaveRect, x, y) ? 2 : hitRectContains(dialogCancelRect, x, y) ? 1 : 0;
        if (hover != dialogHover) {
            dialogHover = hover;
            repaint();
        }
        setCursor(hover != 0 ? kMouseCursorHand : kMouseCursorArrow);
        return true;
    }

    if (browserOpen) {
        int32_t index = -1;
        bool onDelete = false;
        const int32_t kind = browserHitTest(x, y, index, onDelete);
        if (kind != browserHoverKind || index != browserHoverIndex || onDelete != browserDeleteHover) {
            browserHoverKind = kind;
            browserHoverIndex = index;
            browserDeleteHover = onDelete;
            repaint();
        }
        setCursor((kind == kRowPreset || kind == kRowOpenFolder) ? kMouseCursorHand : kMouseCursorArrow);
        return true;
    }

    const PointerHit hit = hitTest(x, y);
    if (hit.target != hoverTarget || hit.control != hoverControl || hit.band != hoverBand) {
        hoverTarget = hit.target;
        hoverControl = hit.control;
        hoverBand = hit.band;
        setCursor(hit.target == kHitKnob   ? kMouseCursorUpDown
                  : hit.target == kHitNone ? kMouseCursorArrow
                                           : kMouseCursorHand);
        repaint();
    }
    // Plain hovering is left unclaimed, unlike motion during a drag or over an overlay.
    return false;
}

// The wheel does nothing under the dialog, scrolls the list in the browser, and otherwise turns
// the knob under the pointer.
bool QuellorUI::onScroll(const ScrollEvent& event) {
    if (dialogOpen) return true;
    const float dy = float(event.delta.getY());

    if (browserOpen) {
        const BrowserLayout layout = layoutBrowserRows(factoryPresetCount, int32_t(presets.size()));
        browserScroll = browserScrollAfterWheel(browserScroll, dy, layout.maxScroll());
        repaint();
        return true;
    }

    const float s = pointerScaleForWidth(float(getWidth()));
    const int32_t knob =
        knobAt(controls, controlCount, float(event.pos.getX()) / s, float(event.pos.getY()) / s);
    if (knob < 0) return false;
    const int32_t p = controls[knob].param;
    const float norm = wheelNormalized(parameterToNormalized(p, values[p]), dy, (event.mod & kPointerShift) != 0);
    // Each wheel event is a complete gesture, as there is no release to close one later.
    editOnce(uint32_t(p), parameterFromNormalized(p, norm));
    return true;
}

END_NAMESPACE_DISTRHO
