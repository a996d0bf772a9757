/*
 * Holds the rules by which the save dialog edits, checks and describes a preset name. Typing and
 * erasing change the caller's text and selection flag, and describeSaveDialog then derives the
 * button label and status from that text. Names are compared sanitised and case-folded, so the
 * label warns of a replacement even when the spelling differs in case. Text is kept as UTF-8, and
 * lengths and erasing go by code points, not bytes.
 */
#include "ui/DialogText.h"

#include "presets/PresetName.h"

#include <algorithm>
#include <cmath>

std::string foldAsciiCase(std::string text) {
    // Bytes of multi-byte UTF-8 characters lie outside A to Z, so they cannot be damaged here.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    return text;
}

namespace {

// Clamped so that a count beyond the list gives an empty user range and a negative one starts at
// the first entry.
size_t userStart(const std::vector<PresetEntry>& presets, int32_t factoryCount) {
    return size_t(std::clamp(factoryCount, int32_t(0), int32_t(presets.size())));
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

}  // namespace

bool userPresetNameTaken(const std::vector<PresetEntry>& presets, int32_t factoryCount, const std::string& name) {
    const std::string key = foldAsciiCase(sanitizePresetName(name));
    for (size_t i = userStart(presets, factoryCount); i < presets.size(); ++i)
        if (foldAsciiCase(presets[i].name) == key) return true;
    return false;
}

std::string proposeSaveName(const std::vector<PresetEntry>& presets, int32_t factoryCount, int32_t currentPreset) {
    if (currentPreset >= 0 && size_t(currentPreset) < presets.size() && presets[size_t(currentPreset)].isUser)
        return presets[size_t(currentPreset)].name;

    // The user names are folded once and sorted, so that trying up to 999 proposals against a
    // large folder stays quick.
    std::vector<std::string> taken;
    for (size_t i = userStart(presets, factoryCount); i < presets.size(); ++i)
        taken.push_back(foldAsciiCase(presets[i].name));
    // binary_search below requires this order, and both sides must be folded the same way.
    std::sort(taken.begin(), taken.end());

    std::string proposal;
    for (int32_t n = 1; n <= kProposedNameLastNumber; ++n) {
        proposal = kProposedNameStem + std::to_string(n);
        // The proposal is sanitised and folded only for the comparison. If "my preset 1" is taken,
        // "My Preset 1" is passed over and the next number is tried.
        if (!std::binary_search(taken.begin(), taken.end(), foldAsciiCase(sanitizePresetName(proposal))))
            return proposal;
    }
    return proposal;
}

uint32_t countCodePoints(const std::string& text) {
    uint32_t count = 0;
    for (char c : text)
        if (!isContinuationByte(c)) ++count;
    return count;
}

size_t encodeUtf8(uint32_t codePoint, char (&out)[4]) {
    if (codePoint == 0 || codePoint > 0x10FFFFu || (codePoint >= 0xD800u && codePoint <= 0xDFFFu)) return 0;
    if (codePoint < 0x80u) {
        out[0] = char(codePoint);
        return 1;
    }
    // Two bytes hold 11 bits: U+00E9 becomes C3 A9.
    if (codePoint < 0x800u) {
        out[0] = char(0xC0u | (codePoint >> 6));
        out[1] = char(0x80u | (codePoint & 0x3Fu));
        return 2;
    }
    // Three bytes hold 16 bits: U+2014 becomes E2 80 94.
    if (codePoint < 0x10000u) {
        out[0] = char(0xE0u | (codePoint >> 12));
        out[1] = char(0x80u | ((codePoint >> 6) & 0x3Fu));
        out[2] = char(0x80u | (codePoint & 0x3Fu));
        return 3;
    }
    out[0] = char(0xF0u | (codePoint >> 18));
    out[1] = char(0x80u | ((codePoint >> 12) & 0x3Fu));
    out[2] = char(0x80u | ((codePoint >> 6) & 0x3Fu));
    out[3] = char(0x80u | (codePoint & 0x3Fu));
    return 4;
}

bool typeIntoDialogText(std::string& text, bool& textSelected, const char* input, size_t length,
                        uint32_t codePoint) {
    // Must outlive the block below, because input may point into it until the append.
    char encoded[4];
    if (input == nullptr || length == 0) {
        length = encodeUtf8(codePoint, encoded);
        input = encoded;
    }
    if (length == 0) return false;

    // Read as unsigned, since where char is signed the bytes of non-ASCII characters would be
    // negative and be refused as control characters.
    const unsigned char first = static_cast<unsigned char>(input[0]);
    if (first <= 31 || first == 127) return false;
    // Only a lone forbidden character is refused here; inside longer input, saving drops it.
    if (length == 1 && isForbiddenNameChar(input[0])) return false;

    // Cleared before the length check, so that typing over a selected name of full length still
    // has room.
    if (textSelected) {
        text.clear();
        textSelected = false;
    }
    if (countCodePoints(text) < kMaxPresetNameLength) text.append(input, length);
    return true;
}

void eraseFromDialogText(std::string& text, bool& textSelected) {
    if (textSelected) {
        text.clear();
    } else if (!text.empty()) {
        // Steps back from the last byte to the lead byte of its character. For a text ending in C3
        // A9 both bytes go, so no broken sequence is left.
        size_t cut = text.size() - 1;
        while (cut > 0 && isContinuationByte(text[cut])) --cut;
        text.resize(cut);
    }
    textSelected = false;
}

SaveDialogView describeSaveDialog(const std::vector<PresetEntry>& presets, int32_t factoryCount,
                                  const std::string& text, const std::string& errorLine) {
    SaveDialogView view;
    view.nameEmpty = sanitizePresetName(text).empty();
    view.nameTaken = userPresetNameTaken(presets, factoryCount, text);
    view.saveLabel = view.nameTaken ? "REPLACE" : "SAVE";
    // The order sets the priority: an error hides the other messages, and a missing name comes
    // before a replacement. The label is chosen separately, so it can read "REPLACE" beside an
    // error.
    if (!errorLine.empty()) {
        view.status = kSaveStatusError;
        // The view borrows this pointer, so errorLine must stay alive and unchanged while the view
        // is in use.
        view.statusText = errorLine.c_str();
    } else if (view.nameEmpty) {
        view.status = kSaveStatusNeedsName;
        view.statusText = "Type a name for this preset";
    } else if (view.nameTaken) {
        view.status = kSaveStatusReplaces;
        view.statusText = "A user preset with this name exists \xE2\x80\x94 it will be replaced";
    } else {
        view.status = kSaveStatusNewPreset;
        view.statusText = "Saved to your user preset folder";
    }
    return view;
}

DialogTextPlacement placeDialogText(float advance) {
    // An advance of 400 gives x 240 and shift 76, and 240 + 400 ends at 640. At exactly 324 the
    // unshifted text ends there too, so it does not jump.
    if (advance > 324.0f) return {640.0f - advance, advance - 324.0f};
    return {316.0f, 0.0f};
}

bool dialogCaretVisible(double editorSeconds, bool textSelected) {
    if (textSelected) return false;
    // Subtracting the floor leaves the fraction of the second: at 12.3 s the caret shows, at 12.7
    // s it is hidden.
    return editorSeconds - std::floor(editorSeconds) < 0.6;
}
