// The save dialog: it proposes a name, takes the keyboard while it is open, saves the editor's
// values as a user preset and draws itself above everything else.

#include "ui/DialogSave.h"
#include "ui/DialogText.h"
#include "ui/Palette.h"
#include "ui/QuellorUI.h"

#include <cstring>

START_NAMESPACE_DISTRHO

namespace {

constexpr uint kKeyEnter = 13;

}  // namespace

bool QuellorUI::userPresetNameTaken(const std::string& name) const {
    // Without the leading :: the name would resolve to this one-argument member, hiding the free
    // function, and the call would not compile.
    return ::userPresetNameTaken(presets, factoryPresetCount, name);
}

// Closes the browser, so the two overlays don't stack, and resets status, selection and hover left
// over from an earlier opening. The proposed name depends on currentPreset, so that must be up to
// date before the call.
void QuellorUI::openSaveDialog() {
    browserOpen = false;
    dialogText = proposeSaveName(presets, factoryPresetCount, currentPreset);
    dialogStatus.clear();
    dialogTextSelected = true;
    dialogOpen = true;
    dialogHover = 0;
    repaint();
}

// The outcome decides what the user sees: nothing to save leaves the dialog as it is without a
// repaint, a written preset closes it, and any other result keeps it open with the typed name and
// shows the returned status.
void QuellorUI::commitSave() {
    DialogSaveResult result = saveDialogPreset(dialogText, values, presets, factoryPresetCount);
    if (result.outcome == kDialogSaveNothing) return;
    if (result.outcome == kDialogSaveWritten) {
        presetState = std::move(result.presetState);
        currentPreset = result.currentPreset;
        // The editor's own copies are already set above; this call passes the same text on to the
        // plug-in side.
        setState("preset", presetState.c_str());
        dialogOpen = false;
    } else {
        dialogStatus = std::move(result.status);
    }
    repaint();
}

bool QuellorUI::onCharacterInput(const CharacterInputEvent& event) {
    if (!dialogOpen) return false;
    // The framework's text need not be terminated when it fills the whole field.
    const size_t length = strnlen(event.string, sizeof(event.string));
    // An earlier status no longer describes a name that has just changed, so it is cleared; input
    // that changes nothing leaves it in place.
    if (typeIntoDialogText(dialogText, dialogTextSelected, event.string, length, event.character)) {
        dialogStatus.clear();
        repaint();
    }
    // Reports the character as handled even if it was not accepted, to keep typing in the dialog
    // from also acting as a shortcut elsewhere.
    return true;
}

bool QuellorUI::onKeyboard(const KeyboardEvent& event) {
    // Keys act on press. Releases are swallowed while the dialog is open, but the release that
    // follows a closing Escape returns false, because the press has already cleared dialogOpen.
    if (!event.press) return dialogOpen;
    if (dialogOpen) {
        switch (event.key) {
            case kKeyEnter:
                commitSave();
                break;
            case kKeyEscape:
                dialogOpen = false;
                repaint();
                break;
            case kKeyBackspace:
            case kKeyDelete:
                eraseFromDialogText(dialogText, dialogTextSelected);
                dialogStatus.clear();
                repaint();
                break;
            default:
                break;
        }
        // Keys without a case are consumed as well, since the dialog holds the keyboard while it
        // is open.
        return true;
    }
    if (event.key == kKeyEscape && browserOpen) {
        browserOpen = false;
        repaint();
        return true;
    }
    return false;
}

void QuellorUI::drawSaveDialog() {
    const SaveDialogView view = describeSaveDialog(presets, factoryPresetCount, dialogText, dialogStatus);

    beginPath();
    rect(0.0f, 0.0f, 960.0f, 820.0f);
    fillColor(Color(0, 0, 0, 0.5f));
    fill();

    drawPanelFrame(280.0f, 250.0f, 400.0f, 184.0f, 10.0f);

    // A 4-unit accent band that follows the panel's rounded top corners.
    save();
    scissor(280.0f, 250.0f, 400.0f, 4.0f);
    beginPath();
    roundedRect(280.0f, 250.0f, 400.0f, 12.0f, 10.0f);
    fillColor(kColorAccent);
    fill();
    restore();

    drawText(304.0f, 286.0f, titleFont, 15.0f, ALIGN_LEFT | ALIGN_BASELINE, 3.5f, kColorTextBright, "SAVE PRESET");

    beginPath();
    roundedRect(304.0f, 302.0f, 352.0f, 36.0f, 6.0f);
    fillColor(kColorWell);
    fill();
    strokeColor(kColorAccent.withAlpha(0.8f));
    strokeWidth(1.2f);
    stroke();

    save();
    scissor(306.0f, 302.0f, 348.0f, 36.0f);
    // textBounds measures with the context's current font settings. Face, size, alignment and
    // spacing must match the drawText call for the name below, or the caret and the highlight
    // drift away from the letters.
    fontFaceId(valueFont);
    fontSize(15.0f);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    textLetterSpacing(0.0f);
    // Stays 0 for an empty name, which puts the caret at the start of the field.
    float advance = 0.0f;
    if (!dialogText.empty()) {
        Rectangle<float> bounds;
        advance = textBounds(0.0f, 0.0f, dialogText.c_str(), nullptr, bounds);
    }
    const DialogTextPlacement place = placeDialogText(advance);
    if (dialogTextSelected && !dialogText.empty()) {
        beginPath();
        // Moves left with the text by the same shift, and is 6 units wider than the measured name.
        roundedRect(313.0f - place.shift, 310.0f, advance + 6.0f, 20.0f, 3.0f);
        fillColor(kColorAccent.withAlpha(0.28f));
        fill();
    }
    drawText(place.x, 321.0f, valueFont, 15.0f, ALIGN_LEFT | ALIGN_MIDDLE, 0.0f, kColorTextBright, dialogText.c_str());
    // The blink phase comes from lastIdleTime and not from a fresh clock reading, so the caret
    // changes only as that value advances and the window is redrawn.
    if (dialogCaretVisible(lastIdleTime, dialogTextSelected)) {
        beginPath();
        rect(place.x + advance + 1.5f, 311.0f, 1.5f, 18.0f);
        fillColor(kColorAccent);
        fill();
    }
    // Ends the field's clip; without this the status line and the buttons below it would be cut
    // away.
    restore();

    const Color statusColor = view.status == kSaveStatusError      ? kColorRed
                              : view.status == kSaveStatusReplaces ? kColorAccent
                                                                   : kColorTextDim;
    drawText(304.0f, 358.0f, valueFont, 11.0f, ALIGN_LEFT | ALIGN_BASELINE, 0.0f, statusColor, view.statusText);

    // Stored while drawing so that pointer input can test against the same rectangle. dialogHover
    // is 1 for this button, 2 for the save button and 0 for neither.
    dialogCancelRect = HitRect{466.0f, 384.0f, 90.0f, 30.0f};
    const HitRect& cancel = dialogCancelRect;
    const bool cancelHovered = dialogHover == 1;
    drawOutlinedBox(cancel, 6.0f, cancelHovered ? Color(255, 255, 255, 0.06f) : kColorWell,
                    cancelHovered ? kColorTextMid : kColorLine);
    drawText(cancel.x + cancel.width / 2.0f, cancel.y + 15.5f, labelFont, 12.5f, ALIGN_CENTER | ALIGN_MIDDLE, 1.8f,
             cancelHovered ? kColorTextBright : kColorTextMid, "CANCEL");

    dialogSaveRect = HitRect{566.0f, 384.0f, 90.0f, 30.0f};
    const HitRect& saveButton = dialogSaveRect;
    beginPath();
    roundedRect(saveButton.x, saveButton.y, saveButton.width, saveButton.height, 6.0f);
    // An empty name greys the button and takes precedence over hover, matching the grey label
    // below.
    if (view.nameEmpty)
        fillColor(kColorWell);
    else
        fillColor(dialogHover == 2 ? Color(250, 182, 84) : kColorAccent);
    fill();
    drawText(saveButton.x + saveButton.width / 2.0f, saveButton.y + 15.5f, labelFont, 12.5f,
             ALIGN_CENTER | ALIGN_MIDDLE, 1.8f, view.nameEmpty ? kColorTextDim : Color(20, 18, 15), view.saveLabel);

    drawText(304.0f, saveButton.y + 15.5f, valueFont, 10.0f, ALIGN_LEFT | ALIGN_MIDDLE, 0.0f, kColorTextDim,
             "Enter = save  \xC2\xB7  Esc = cancel");
}

END_NAMESPACE_DISTRHO
