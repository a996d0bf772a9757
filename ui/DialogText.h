#pragma once
// The save dialog's text rules, without a window: the name it proposes, whether a user preset of
// a name exists, what typing and erasing do to the UTF-8 text, and which status line and button
// label the dialog shows.

#include "ui/PresetEntry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kProposedNameStem[] = "My Preset ";
inline constexpr int32_t kProposedNameLastNumber = 999;

// Folds only the capital letters A to Z; every other byte, non-ASCII letters included, stays.
std::string foldAsciiCase(std::string text);

// Whether a user preset (an entry from factoryCount on) bears the sanitised name, ignoring the
// letter case of A to Z. An empty name matches a user preset with an empty name.
bool userPresetNameTaken(const std::vector<PresetEntry>& presets, int32_t factoryCount, const std::string& name);

// The name the dialog opens with: the current user preset's own name, so that saving at once
// replaces it; else the first free "My Preset N" (N up to 999, and 999 when all are taken).
std::string proposeSaveName(const std::vector<PresetEntry>& presets, int32_t factoryCount, int32_t currentPreset);

// Code points of a UTF-8 text: its bytes that are not continuation bytes.
uint32_t countCodePoints(const std::string& text);

// A code point as UTF-8 into out (up to 4 bytes); the number of bytes written. 0 for the code
// point 0, for UTF-16 surrogates and for values past U+10FFFF, which carry no character.
size_t encodeUtf8(uint32_t codePoint, char (&out)[4]);

// One character event typed into the dialog: text (length bytes) or, when it is empty, the
// code point. Refused input (control characters, DEL, a lone forbidden character, nothing at
// all) changes nothing and gives false. Accepted input replaces a selected text, is appended
// whole while the text holds fewer than 40 code points and dropped beyond, and gives true: the
// caller then clears the status line.
bool typeIntoDialogText(std::string& text, bool& textSelected, const char* input, size_t length,
                        uint32_t codePoint);

// Backspace or Delete: a selected text is emptied, else its last code point is removed; the
// selection is cleared either way.
void eraseFromDialogText(std::string& text, bool& textSelected);

enum SaveStatusKind : int32_t {
    kSaveStatusError = 0,     // the dialog's own error line, in red
    kSaveStatusNeedsName,     // "Type a name for this preset"
    kSaveStatusReplaces,      // "A user preset with this name exists — it will be replaced"
    kSaveStatusNewPreset,     // "Saved to your user preset folder"
};

// What the dialog shows for its current text and error line.
struct SaveDialogView {
    bool nameEmpty;            // the text sanitises to nothing: SAVE is drawn disabled
    bool nameTaken;            // the button reads "REPLACE"
    SaveStatusKind status;
    const char* statusText;    // points into errorLine for kSaveStatusError
    const char* saveLabel;     // "SAVE" or "REPLACE"
};

SaveDialogView describeSaveDialog(const std::vector<PresetEntry>& presets, int32_t factoryCount,
                                  const std::string& text, const std::string& errorLine);

// The typed text in the field: drawn from x 316 and, once wider than 324 units, shifted left so
// that its end stays at x 640 with the caret beside it.
struct DialogTextPlacement {
    float x;
    float shift;
};

DialogTextPlacement placeDialogText(float advance);

// The caret blinks with a period of one second, on for the first 0.6 s, and hides while the
// text is selected.
bool dialogCaretVisible(double editorSeconds, bool textSelected);
