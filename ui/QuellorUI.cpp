// Life cycle of the editor: construction, fonts, sizing, the processor link and the states.

#include "ui/QuellorUI.h"

#include "plugin/QuellorPlugin.h"
#include "ui/EditorLayout.h"
#include "ui/FontData.h"
#include "ui/PresetList.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

START_NAMESPACE_DISTRHO

namespace {

// Taken from the steady clock, so a change of the system time can't make editor time jump or run
// backwards. The epoch is arbitrary: use the difference between two readings, not one reading
// alone.
int64_t monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

QuellorUI::QuellorUI()
    : UI(960, 820, false),
      controls{},
      controlCount(0),
      bandFirstControl{},
      controlsPerBand(0),
      titleFont(-1),
      labelFont(-1),
      valueFont(-1),
      engine(nullptr),
      values{},
      levelRaw{},
      levelDisplay{},
      levelHold{},
      reductionRaw{},
      reductionDisplay{},
      lufsMomentary(kNoReading),
      lufsShortTerm(kNoReading),
      lufsIntegrated(kNoReading),
      loudnessRange(0.0f),
      truePeakMax(kNoReading),
      meterResetCounter(0),
      levelHoldTime{},
      powerRect(),
      bypassed(false),
      prevPresetRect(),
      nextPresetRect(),
      presetNameRect(),
      sizeRect(),
      equalRect(),
      deltaRect(),
      finalAutoRect(),
      resetRect(),
      bandButtonRects(),
      presets(),
      factoryPresetCount(0),
      currentPreset(0),
      presetState("Init"),
      browserOpen(false),
      browserHoverIndex(-1),
      browserHoverKind(-1),
      armedDelete(-1),
      browserDeleteHover(false),
      browserScroll(0.0f),
      dialogOpen(false),
      dialogTextSelected(false),
      dialogText(),
      dialogStatus(),
      dialogHover(0),
      saveRect(),
      dialogSaveRect(),
      dialogCancelRect(),
      hoverTarget(kHitNone),
      hoverBand(-1),
      hoverControl(-1),
      dragControl(-1),
      dragStartY(0.0f),
      dragStartNorm(0.0f),
      lastClickTarget(-1),
      lastClickControl(-1),
      lastClickBand(-1),
      lastClickTime(0),
      startTime(0),
      lastIdleTime(0.0) {
    for (uint32_t i = 0; i < kInputParameterCount; ++i) values[i] = kParameterTable[i].def;

    // The font data are constants of the module: the drawing context must not free them.
    titleFont = createFontFromMemory("bcsb", kFontBarlowCondensedSemiBold, uint(kFontBarlowCondensedSemiBoldSize),
                                     false);
    labelFont = createFontFromMemory("bcm", kFontBarlowCondensedMedium, uint(kFontBarlowCondensedMediumSize), false);
    valueFont = createFontFromMemory("bm", kFontBarlowMedium, uint(kFontBarlowMediumSize), false);

    // The editor works from its own copies of the control tables; bandFirstControl holds positions
    // in controls, so the order must be kept.
    for (int32_t i = 0; i < kControlCount; ++i) controls[i] = kControlTable[i];
    controlCount = kControlCount;
    for (int32_t b = 0; b < 3; ++b) bandFirstControl[b] = kBandFirstControl[b];
    controlsPerBand = kControlsPerBand;

    // Until a "preset" state arrives, currentPreset 0 and the text "Init" from the initializer
    // list stand as they are; this call doesn't look the name up.
    rebuildPresetList();

    // The engine belongs to the plug-in and is borrowed here. Without an instance pointer it stays
    // null, so code that reads it must check first.
    if (void* instance = getPluginInstancePointer())
        engine = &static_cast<QuellorPlugin*>(instance)->engine;

    const WindowSizing sizing = windowSizingForScale(getScaleFactor());
    // The flags keep the aspect ratio and leave the toolkit's automatic scaling off.
    setGeometryConstraints(sizing.minWidth, sizing.minHeight, true, false, true);
    if (sizing.resize) setSize(sizing.width, sizing.height);

    startTime = monotonicNanoseconds();
}

QuellorUI::~QuellorUI() {
    // A window closed in the middle of a drag must not leave the host's gesture open for good.
    if (dragControl >= 0) editParameter(uint32_t(controls[dragControl].param), false);
}

double QuellorUI::editorTimeNow() const {
    // Subtracting as integers before converting keeps the nanosecond precision that a large clock
    // value would lose in a double. A difference of 1500000000 gives 1.5 seconds.
    return double(monotonicNanoseconds() - startTime) * 1e-9;
}

void QuellorUI::stateChanged(const char* key, const char* value) {
    if (key == nullptr) return;
    // Assigning a null pointer to the string below would be undefined, so null is read as empty
    // text.
    if (value == nullptr) value = "";
    if (std::strcmp(key, "meter_reset") == 0) {
        meterResetCounter = parseMeterResetCounter(value);
        return;
    }
    if (std::strcmp(key, "preset") != 0) return;
    presetState = value;
    // The text is kept even when no row matches. currentPreset is then -1, and drawBrowserRow
    // marks no row as current because it rejects negative indexes.
    currentPreset = presetIndexForState(presets, presetState);
    repaint();
}

// The framework calls this to open an editor and takes ownership of the object.
UI* createUI() {
    return new QuellorUI();
}

END_NAMESPACE_DISTRHO
