#pragma once
// The plug-in window. One object per open editor; it owns its copies of the parameter values, the
// meter readings, the hit rectangles the drawing leaves for pointer input and the preset list.
// Its definition is split by subject: QuellorUI.cpp (life cycle), QuellorUIFrame.cpp,
// QuellorUIKnobs.cpp, QuellorUIMeters.cpp, and one file per panel (QuellorUIHeader.cpp,
// QuellorUIHistory.cpp, QuellorUILoudness.cpp, QuellorUIBands.cpp, QuellorUIBrowser.cpp,
// QuellorUIDialog.cpp) and QuellorUIPointer.cpp (pointer input).

#include "DistrhoUI.hpp"

#include "dsp/LimiterEngine.h"
#include "plugin/ParameterTable.h"
#include "ui/ControlSpec.h"
#include "ui/HitRect.h"
#include "ui/PointerLogic.h"
#include "ui/PresetEntry.h"

#include <cstdint>
#include <string>
#include <vector>

START_NAMESPACE_DISTRHO

class QuellorUI : public UI {
public:
    QuellorUI();
    ~QuellorUI() override;

protected:
    bool onKeyboard(const KeyboardEvent& event) override;
    bool onCharacterInput(const CharacterInputEvent& event) override;
    bool onMouse(const MouseEvent& event) override;
    bool onMotion(const MotionEvent& event) override;
    bool onScroll(const ScrollEvent& event) override;
    void onNanoDisplay() override;
    void parameterChanged(uint32_t index, float value) override;
    void stateChanged(const char* key, const char* value) override;
    void uiIdle() override;

private:
    void drawPanelFrame(float x, float y, float w, float h, float r);
    void drawFinalAutoButton();
    // One straight line on a path of its own.
    void drawLine(float x0, float y0, float x1, float y1, const DGL_NAMESPACE::Color& color, float width);
    // A rounded box: filled, then edged with a one-unit line. Wells, buttons and the banner.
    void drawOutlinedBox(const HitRect& r, float radius, const DGL_NAMESPACE::Color& inside,
                         const DGL_NAMESPACE::Color& edge);
    // The rounded body of a toggle button: tinted in its colour when on, a well when off.
    void drawToggleFrame(const HitRect& r, bool on, bool hovered, const DGL_NAMESPACE::Color& onColor);
    void drawLatencyReadout();
    void drawControl(const ControlSpec& spec, int32_t band, bool dimmed);
    // The knobs of one kind outside the band panels: INPUT and CEILING, or the bottom strip's.
    void drawPanelKnobs(int32_t kind);
    void drawIoMeters();
    void drawMacroKnob();
    void drawHeader();
    void drawHistory();
    void drawLoudness();
    void drawBandPanel(int32_t band);
    // Returns the x where the text ended, as the drawing context reports it.
    float drawText(float x, float y, int32_t font, float size, int align, float spacing,
                  const DGL_NAMESPACE::Color& color, const char* text);
    double editorTimeNow() const;

    // Preset browser (QuellorUIBrowser.cpp).
    void rebuildPresetList();
    void drawPresetBrowser();
    void drawBrowserRow(int32_t kind, int32_t index, float top, float height);
    int32_t browserHitTest(float x, float y, int32_t& index, bool& onDelete) const;

    // Save dialog (QuellorUIDialog.cpp).
    void openSaveDialog();
    void commitSave();
    bool userPresetNameTaken(const std::string& name) const;
    void drawSaveDialog();

    // Pointer input (QuellorUIPointer.cpp).
    PointerHit hitTest(float x, float y) const;
    void applyPreset(int32_t index);
    // begin gesture, store in values (input parameters only), set, end gesture, repaint
    void editOnce(uint32_t index, float value);
    void endDrag();
    void deleteArmedPreset(int32_t index);
    void cycleWindowSize();
    void resetLoudnessMeters();
    bool onDialogPress(float x, float y);
    bool onBrowserPress(float x, float y);
    bool onMainViewPress(float x, float y, uint32_t mod, uint32_t time);

    ControlSpec controls[kControlCount];
    int32_t controlCount;
    int32_t bandFirstControl[3];
    int32_t controlsPerBand;
    int32_t titleFont;
    int32_t labelFont;
    int32_t valueFont;
    const LimiterEngine* engine;
    float values[kInputParameterCount];
    float levelRaw[4];
    float levelDisplay[4];
    float levelHold[4];
    float reductionRaw[4];
    float reductionDisplay[4];
    float lufsMomentary;
    float lufsShortTerm;
    float lufsIntegrated;
    float loudnessRange;
    float truePeakMax;
    int32_t meterResetCounter;
    double levelHoldTime[4];
    HitRect powerRect;
    bool bypassed;
    HitRect prevPresetRect;
    HitRect nextPresetRect;
    HitRect presetNameRect;
    HitRect sizeRect;
    HitRect equalRect;
    HitRect deltaRect;
    HitRect finalAutoRect;
    HitRect resetRect;
    HitRect bandButtonRects[3][3];
    std::vector<PresetEntry> presets;
    int32_t factoryPresetCount;
    int32_t currentPreset;
    std::string presetState;
    bool browserOpen;
    int32_t browserHoverIndex;
    int32_t browserHoverKind;
    int32_t armedDelete;
    bool browserDeleteHover;
    float browserScroll;
    bool dialogOpen;
    bool dialogTextSelected;
    std::string dialogText;
    std::string dialogStatus;
    int32_t dialogHover;
    HitRect saveRect;
    HitRect dialogSaveRect;
    HitRect dialogCancelRect;
    int32_t hoverTarget;
    int32_t hoverBand;
    int32_t hoverControl;
    int32_t dragControl;
    float dragStartY;
    float dragStartNorm;
    int32_t lastClickTarget;
    int32_t lastClickControl;
    int32_t lastClickBand;
    uint32_t lastClickTime;
    int64_t startTime;
    double lastIdleTime;

    DISTRHO_DECLARE_NON_COPYABLE(QuellorUI)
};

END_NAMESPACE_DISTRHO
