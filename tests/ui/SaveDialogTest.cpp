// The save dialog's rules without a window: name proposals, the existing-name test, typing and
// erasing UTF-8 text, what the status line and button say, and saving into a temporary folder.

#include "presets/FactoryPreset.h"
#include "presets/PresetName.h"
#include "presets/PresetText.h"
#include "presets/UserPresetFiles.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/ui/PresetListSupport.h"
#include "ui/DialogSave.h"
#include "ui/DialogText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Whole pieces are appended, so a two-byte character repeated 40 times gives 80 bytes that count
// as 40 characters.
std::string repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

TEST(SaveDialogName, ProposesTheFirstFreeNumberIgnoringAsciiCase) {
    std::vector<std::string> all;
    // Even numbers are stored in capitals, so a search that minded the case would find "My Preset
    // 2" free and fail the last row.
    for (int n = 1; n <= 999; ++n) all.push_back((n % 2 ? "My Preset " : "MY PRESET ") + std::to_string(n));

    struct Case {
        const char* what;
        std::vector<std::string> users;
        // Indexes the combined list, with -1 for no preset. Rows 0 to 9 are factory presets, so 11
        // is the second user row, "Night Drive", and 57 lies beyond a list of 11 rows.
        int32_t current;
        std::string expected;
    };
    const Case cases[] = {
        {"no user presets", {}, 0, "My Preset 1"},
        {"1 and a small-letter 2 taken", {"My Preset 1", "my preset 2"}, 0, "My Preset 3"},
        {"gaps are filled first", {"My Preset 2"}, -1, "My Preset 1"},
        {"names that only look numbered", {"My Preset 01", "My Preset1"}, 0, "My Preset 1"},
        {"a factory preset loaded", {"My Preset 1"}, 3, "My Preset 2"},
        {"no preset loaded", {"My Preset 1"}, -1, "My Preset 2"},
        {"a current index past the list", {"My Preset 1"}, 57, "My Preset 2"},
        {"a user preset loaded proposes its own name", {"Alpha", "Night Drive"}, 11, "Night Drive"},
        {"all 999 taken", all, 0, "My Preset 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(proposeSaveName(listWithUsers(c.users), 10, c.current), c.expected);
    }

    // With every number taken, the proposal warns that it replaces a preset.
    const SaveDialogView view = describeSaveDialog(listWithUsers(all), 10, "My Preset 999", "");
    EXPECT_TRUE(view.nameTaken);
    EXPECT_EQ(view.status, kSaveStatusReplaces);
    EXPECT_STREQ(view.saveLabel, "REPLACE");
}

TEST(SaveDialogName, TakenComparesTheSanitisedNameFoldingOnlyAToZ) {
    const std::vector<PresetEntry> list = listWithUsers({"Alpha", "\xC3\xA9t\xC3\xA9", "Bright"});
    struct Case {
        const char* name;
        bool taken;
    };
    // The name gets the clean-up of a saved one before it is compared: "  al/pha. " loses the
    // spaces, the slash and the dot, and "alpha" then matches "Alpha" once the case is folded. The
    // two forms of e acute differ in their second byte, 89 and A9, which folding leaves alone.
    const Case cases[] = {
        {"Alpha", true},
        {"ALPHA", true},
        {"  al/pha. ", true},                // sanitised first
        {"Alph", false},
        {"\xC3\x89t\xC3\xA9", false},        // a capital E acute is not folded
        {"\xC3\xA9T\xC3\xA9", true},         // but the ASCII T is
        {"Init", false},                     // factory names do not count
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userPresetNameTaken(list, 10, c.name), c.taken);
    }
    // An empty name matches a user preset whose name is empty (a bare ".vkpreset" file).
    EXPECT_TRUE(userPresetNameTaken(listWithUsers({""}), 10, " . "));
    // '@' and '[' are the direct neighbours of 'A' and 'Z' in ASCII, so a range that is one too
    // wide on either side shows up here.
    EXPECT_EQ(foldAsciiCase("AZaz@[\xC3\x89"), "azaz@[\xC3\x89");
}

// One text event: the field before it, the event itself and what must remain. The expected return
// value can be true although the text stays the same, as with a field that is already full.
struct TypeCase {
    const char* what;
    std::string before;
    bool selected;
    std::string input;  // the event's text; empty means the code point alone
    uint32_t codePoint;
    bool accepted;
    std::string after;
};

void runTypeCases(const std::vector<TypeCase>& cases) {
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.before;
        bool selected = c.selected;
        EXPECT_EQ(typeIntoDialogText(text, selected, c.input.data(), c.input.size(), c.codePoint), c.accepted);
        EXPECT_EQ(text, c.after);
        // A refused key has to leave the selection as it was; otherwise the next letter would be
        // appended to the proposal instead of replacing it.
        EXPECT_EQ(selected, c.accepted ? false : c.selected);
    }
}

TEST(SaveDialogTyping, RefusesControlsDelAndALoneForbiddenCharacter) {
    // Rows with an empty input test the code point by itself: 0xD800 is the first surrogate and
    // 0x110000 the first value past 0x10FFFF, and neither has a valid UTF-8 form. The list is not
    // const because the loop below adds to it.
    std::vector<TypeCase> cases = {
        {"a control character", "ab", false, "\x01", 1, false, "ab"},
        {"tab", "ab", false, "\t", 9, false, "ab"},
        {"Backspace as text", "ab", true, "\b", 8, false, "ab"},
        {"DEL", "ab", false, "\x7F", 127, false, "ab"},
        {"a control code point without text", "ab", false, "", 27, false, "ab"},
        {"code point 0 and no text", "ab", true, "", 0, false, "ab"},
        {"a surrogate code point", "ab", false, "", 0xD800, false, "ab"},
        {"past the last code point", "ab", false, "", 0x110000, false, "ab"},
        {"longer text starting with a control byte", "ab", false, "\x01xy", 1, false, "ab"},
        {"a slash inside longer text", "x", false, "a/b", 'a', true, "xa/b"},
    };
    for (const char* p = kForbiddenNameChars; *p != '\0'; ++p)
        cases.push_back({"a lone forbidden character", "ab", false, std::string(1, *p), uint32_t(*p), false, "ab"});
    runTypeCases(cases);

    // The slash typed inside longer text disappears when the name is saved.
    EXPECT_EQ(sanitizePresetName("xa/b"), "xab");
}

TEST(SaveDialogTyping, ReplacesTheSelectionAndCountsCodePoints) {
    const std::string e = "\xC3\xA9";  // two bytes, one character
    // The length limit looks at the field before the event, not at the result: 39 characters plus
    // "xyz" gives 42, while a field already at 40 swallows the key and still reports it as
    // accepted. Selected text does not count towards the limit, since it is replaced. A lone code
    // point is encoded on the way in: 0xE9 becomes C3 A9.
    const std::vector<TypeCase> cases = {
        {"first letter replaces the proposal", "My Preset 1", true, "a", 'a', true, "a"},
        {"a letter is appended", "ab", false, "c", 'c', true, "abc"},
        {"code point alone, two bytes", "ab", false, "", 0xE9, true, "ab" + e},
        {"code point alone, four bytes", "", false, "", 0x1F600, true, "\xF0\x9F\x98\x80"},
        {"multi-character text is appended whole", "ab", false, "xyz", 'x', true, "abxyz"},
        {"39 characters take a whole multi-character text", repeat("a", 39), false, "xyz", 'x', true,
         repeat("a", 39) + "xyz"},
        {"40 characters take nothing more", repeat("a", 40), false, "b", 'b', true, repeat("a", 40)},
        {"40 two-byte characters count as 40", repeat(e, 40), false, "b", 'b', true, repeat(e, 40)},
        {"39 two-byte characters take one more", repeat(e, 39), false, e, 0xE9, true, repeat(e, 40)},
        {"a full text that is selected is replaced", repeat("a", 40), true, "b", 'b', true, "b"},
    };
    runTypeCases(cases);

    EXPECT_EQ(countCodePoints(repeat(e, 40)), 40u);
    // The literal is split because a hex escape takes in all hex digits that follow, and "b" is
    // one: unsplit, \x80b would be a single escape. The four bytes count as one character, so the
    // total is 1 + 1 + 1 = 3.
    EXPECT_EQ(countCodePoints("a\xF0\x9F\x98\x80" "b"), 3u);
    // A field that holds more than 40 characters saves the first 40.
    EXPECT_EQ(sanitizePresetName(repeat("a", 39) + "xyz"), repeat("a", 39) + "x");
}

TEST(SaveDialogTyping, EraseRemovesOneWholeCharacterOrTheSelection) {
    struct Case {
        const char* what;
        std::string before;
        bool selected;
        std::string after;
    };
    // Erasing takes back a whole UTF-8 character: "a" plus four bytes shrinks to "a" in one step.
    // Text made of continuation bytes alone has no lead byte to stop at, and must end up empty
    // rather than run past its start.
    const Case cases[] = {
        {"ASCII", "abc", false, "ab"},
        {"two-byte character", "a\xC3\xA9", false, "a"},
        {"four-byte character", "a\xF0\x9F\x98\x80", false, "a"},
        {"the last character", "\xC3\xA9", false, ""},
        {"nothing left", "", false, ""},
        {"only stray continuation bytes", "\x80\x80", false, ""},
        {"selected text is emptied", "My Preset 1", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.before;
        bool selected = c.selected;
        eraseFromDialogText(text, selected);
        EXPECT_EQ(text, c.after);
        EXPECT_FALSE(selected);
    }
}

TEST(SaveDialogView, StatusLineButtonLabelTextPlacementAndCaret) {
    const std::vector<PresetEntry> list = listWithUsers({"Alpha"});
    struct Case {
        const char* text;
        const char* error;
        SaveStatusKind status;
        const char* line;
        const char* label;
        bool empty;
    };
    // An error goes before the other states on the status line, but the button still follows the
    // name: "Alpha" is taken, so it says REPLACE. " . " and "||" hold nothing that survives the
    // clean-up and count as empty.
    const Case cases[] = {
        {"Alpha", "Couldn't write to x", kSaveStatusError, "Couldn't write to x", "REPLACE", false},
        {" . ", "", kSaveStatusNeedsName, "Type a name for this preset", "SAVE", true},
        {"||", "", kSaveStatusNeedsName, "Type a name for this preset", "SAVE", true},
        {"alpha", "", kSaveStatusReplaces, "A user preset with this name exists \xE2\x80\x94 it will be replaced",
         "REPLACE", false},
        {"Beta", "", kSaveStatusNewPreset, "Saved to your user preset folder", "SAVE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = c.error;
        const SaveDialogView view = describeSaveDialog(list, 10, c.text, error);
        EXPECT_EQ(view.status, c.status);
        EXPECT_STREQ(view.statusText, c.line);
        EXPECT_STREQ(view.saveLabel, c.label);
        EXPECT_EQ(view.nameEmpty, c.empty);
    }

    // Text wider than the field keeps its end at x 640.
    EXPECT_FLOAT_EQ(placeDialogText(0.0f).x, 316.0f);
    // The text starts at x 316 and the field ends at 640, which leaves 324 for it. At 400 wide the
    // start moves to 640 - 400 = 240, and the shift is the difference, 316 - 240 = 76.
    EXPECT_FLOAT_EQ(placeDialogText(324.0f).x, 316.0f);
    EXPECT_FLOAT_EQ(placeDialogText(324.0f).shift, 0.0f);
    EXPECT_FLOAT_EQ(placeDialogText(400.0f).x, 240.0f);
    EXPECT_FLOAT_EQ(placeDialogText(400.0f).shift, 76.0f);

    EXPECT_TRUE(dialogCaretVisible(0.0, false));
    EXPECT_TRUE(dialogCaretVisible(12.59, false));
    EXPECT_FALSE(dialogCaretVisible(12.65, false));
    EXPECT_FALSE(dialogCaretVisible(3.99, false));
    EXPECT_FALSE(dialogCaretVisible(0.1, true));
}

// TEST_F needs a class named like the suite; the empty subclass supplies that name while the
// folder helpers come from the base.
class SaveDialogFolder : public presettest::PresetFolderTest {};

TEST_F(SaveDialogFolder, SavingWritesTheValuesRebuildsTheListAndSelectsTheEntry) {
    std::string path;
    // Written straight to the folder, so the list built below does not know of it. It can turn up
    // there later only if the save reads the folder again.
    ASSERT_TRUE(saveUserPreset("Zulu", kFactoryPresets[1].values, path));
    float values[kInputParameterCount];
    std::memcpy(values, kFactoryPresets[3].values, sizeof(values));
    values[kParamInput] = 5.25f;

    std::vector<PresetEntry> list = listWithUsers({});
    int32_t factoryCount = 10;
    const DialogSaveResult result = saveDialogPreset("  Night/Drive. ", values, list, factoryCount);

    ASSERT_EQ(result.outcome, kDialogSaveWritten);
    EXPECT_EQ(result.name, "NightDrive");
    EXPECT_EQ(presettest::readFile(inFolder("NightDrive.vkpreset")), serializePreset("NightDrive", values));
    // The list now holds what the folder holds, in name order.
    ASSERT_EQ(factoryCount, 10);
    // Ten factory rows plus two files. The check is fatal because the lines below index rows 10
    // and 11.
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[10].name, "NightDrive");
    EXPECT_EQ(list[11].name, "Zulu");
    EXPECT_EQ(result.currentPreset, 10);
    EXPECT_EQ(result.presetState, "user:NightDrive");
    EXPECT_FLOAT_EQ(list[10].values[kParamInput], 5.25f);
    EXPECT_EQ(list[10].values[kParamCeiling], kFactoryPresets[3].values[kParamCeiling]);

    // Saving again under the same name in other letters finds the entry of exactly that name.
    const DialogSaveResult again = saveDialogPreset("ZULU", values, list, factoryCount);
    ASSERT_EQ(again.outcome, kDialogSaveWritten);
    // Fatal as well: a negative index turned into size_t would read far outside the list.
    ASSERT_GE(again.currentPreset, 10);
    EXPECT_EQ(list[size_t(again.currentPreset)].name, "ZULU");
}

TEST_F(SaveDialogFolder, ANameOfOnlySpacesDoesNothing) {
    // "kept" is in the list but not on disk, so a rebuild from the folder would drop it. Its
    // survival shows that the list was left alone, and the absent top folder shows that nothing
    // was created.
    std::vector<PresetEntry> list = listWithUsers({"kept"});
    int32_t factoryCount = 10;
    const DialogSaveResult result = saveDialogPreset("   ", kFactoryPresets[0].values, list, factoryCount);
    EXPECT_EQ(result.outcome, kDialogSaveNothing);
    EXPECT_EQ(list.size(), 11u);
    EXPECT_EQ(list[10].name, "kept");
    EXPECT_FALSE(presettest::exists(inRoot("brenik")));
}

TEST_F(SaveDialogFolder, AFileWhereTheFolderMustBeGivesTheFailureLine) {
    ASSERT_TRUE(presettest::makeDirectory(inRoot("brenik") + kPathSeparator + "QUELLOR VX"));
    // A plain file now occupies the path where the preset folder has to be, which makes the save
    // fail without depending on access rights. Its parent directories have to exist first.
    ASSERT_TRUE(presettest::writeFile(folder, "not a folder"));

    std::vector<PresetEntry> list = listWithUsers({"kept"});
    int32_t factoryCount = 10;
    const DialogSaveResult failed = saveDialogPreset("Warm", kFactoryPresets[0].values, list, factoryCount);
    EXPECT_EQ(failed.outcome, kDialogSaveFailed);
    EXPECT_EQ(failed.status, "Couldn't write to " + folder);
    EXPECT_EQ(list.size(), 11u);
    EXPECT_EQ(list[10].name, "kept");
    EXPECT_EQ(presettest::readFile(folder), "not a folder");

    // Once the obstacle is gone the same name saves.
    ASSERT_EQ(std::remove(folder.c_str()), 0);
    EXPECT_EQ(saveDialogPreset("Warm", kFactoryPresets[0].values, list, factoryCount).outcome, kDialogSaveWritten);
}

}  // namespace
