/*
 * Exercises the listing, ordering, saving and deleting of user presets against real files, and the
 * name comparison on its own. The listing tests share a fixture whose helper writes preset files.
 * scanUserPresets then reads the folder back, and namesOf reduces the result to names so that
 * content and order are checked in one comparison. A scan sees just what is on disk at that
 * moment, so files have to be written before it runs. The last test touches no files and compares
 * names held in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "presets/FactoryPreset.h"
#include "presets/PresetText.h"
#include "presets/UserPresetFile.h"
#include "presets/UserPresetFiles.h"

using presettest::exists;
using presettest::makeDirectory;
using presettest::writeFile;

namespace {

// A preset text with parameter lines; with a name line only when a name is given.
std::string presetText(const char* name, float input = 0.0f) {
    float values[kInputParameterCount];
    // Every parameter starts at its table default, so a test that passes an input value changes
    // that one alone.
    for (uint32_t i = 0; i < kInputParameterCount; ++i) values[i] = kParameterTable[i].def;
    values[kParamInput] = input;
    std::string text = serializePreset(name ? name : "", values);
    // Saving an empty name gives the line "name=" and its newline, six characters in all. If that
    // line were missing, find would return npos and erase would throw.
    if (!name) text.erase(text.find("name="), 6);
    return text;
}

std::vector<std::string> namesOf(const std::vector<UserPresetFile>& list) {
    std::vector<std::string> names;
    for (const UserPresetFile& preset : list) names.push_back(preset.name);
    return names;
}

// Sets the name and nothing else, which is enough for comparing by name.
UserPresetFile named(const std::string& name) {
    UserPresetFile preset;
    preset.name = name;
    return preset;
}

} // namespace

// Adds writing into the preset folder to the shared fixture. The folder does not exist until a
// test calls put or saves a preset.
class UserPresetListing : public presettest::PresetFolderTest {
protected:
    void put(const std::string& fileName, const std::string& text) {
        // The exists check lets a second put pass when the folder is already there. A failed
        // ASSERT leaves put but not the calling test, which carries on.
        ASSERT_TRUE(makeDirectory(folder) || exists(folder));
        ASSERT_TRUE(writeFile(inFolder(fileName), text));
    }
};

TEST_F(UserPresetListing, NoFolderGivesNothingAndCreatesNothing) {
    EXPECT_TRUE(scanUserPresets().empty());
    // Looks for the outermost folder of the preset path, so a scan may not leave even part of the
    // chain behind.
    EXPECT_FALSE(exists(inRoot("brenik")));
}

TEST_F(UserPresetListing, ListsNamesPathsAndValuesInNameOrder) {
    // Each file gets its own input value, which later ties every listed name to the right file.
    // The third has no name line and must take "c" from its file name.
    put("b.vkpreset", presetText("beta", 1.0f));
    put("A.vkpreset", presetText("Alpha", 2.0f));
    put("c.vkpreset", presetText(nullptr, 3.0f));
    const std::vector<UserPresetFile> list = scanUserPresets();
    ASSERT_EQ(namesOf(list), (std::vector<std::string>{"Alpha", "beta", "c"}));
    EXPECT_EQ(list[0].path, inFolder("A.vkpreset"));
    EXPECT_EQ(list[1].path, inFolder("b.vkpreset"));
    EXPECT_EQ(list[2].path, inFolder("c.vkpreset"));
    EXPECT_EQ(list[0].values[kParamInput], 2.0f);
    EXPECT_EQ(list[1].values[kParamInput], 1.0f);
    EXPECT_EQ(list[2].values[kParamInput], 3.0f);
    EXPECT_EQ(list[2].values[kParamCeiling], kParameterTable[kParamCeiling].def);
}

TEST_F(UserPresetListing, WhichEntriesCountAndWhichNameTheyGet) {
    put("Warm.VKPRESET", presetText(nullptr));            // extension in capitals
    put(".vkpreset", presetText(nullptr));                // only the extension: empty name
    put(".hidden.vkpreset", presetText("Hidden"));        // hidden files are listed
    put("Forbidden.vkpreset", "name=:/*?\nxlow=1000000\n");  // name sanitises away: file name
    // This file, the empty one and the binary one hold no parameter line, so they must be left out
    // although their extension fits.
    put("NoParameters.vkpreset", "# QUELLOR VX preset\nname=Only a name\n");
    put("Empty.vkpreset", "");
    // The length is given because the literal begins with a zero byte, at which a plain conversion
    // to std::string would stop.
    put("Binary.vkpreset", std::string("\0\xFF\x01=\n\x80", 6));
    put("notes.txt", presetText("Not a preset"));
    put("x.vkpreset.bak", presetText("Backup"));
    // A folder must not be listed, even when its name ends in the extension.
    ASSERT_TRUE(makeDirectory(inFolder("Sub.vkpreset")));
#ifdef _WIN32
    // Windows marks files hidden, system or read-only by attribute; none of them hides a preset.
    put("Marked.vkpreset", presetText(nullptr));
    const std::wstring marked = presettest::wide(inFolder("Marked.vkpreset"));
    ASSERT_TRUE(SetFileAttributesW(marked.c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    const std::vector<std::string> expected = {"", "Forbidden", "Hidden", "Marked", "Warm"};
#else
    const std::vector<std::string> expected = {"", "Forbidden", "Hidden", "Warm"};
#endif
    const std::vector<UserPresetFile> list = scanUserPresets();
    EXPECT_EQ(namesOf(list), expected);
    for (const UserPresetFile& preset : list) EXPECT_TRUE(exists(preset.path)) << preset.path;
#ifdef _WIN32
    SetFileAttributesW(marked.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can be removed
#endif
}

TEST_F(UserPresetListing, ATruncatedHugeFileIsReadAsFarAsTheLimitAndHidesNoOther) {
    std::string huge = presetText("Huge", 4.0f);
    // Pads the text to exactly 70000 bytes, so the late input line comes after that point. The
    // subtraction needs a preset text shorter than this, since size_t would wrap around.
    huge += std::string(70000 - huge.size(), '#');
    huge += "\ninput=50000\n";  // beyond the reading limit: never seen
    put("huge.vkpreset", huge);
    put("small.vkpreset", presetText("Small", 1.0f));
    const std::vector<UserPresetFile> list = scanUserPresets();
    ASSERT_EQ(namesOf(list), (std::vector<std::string>{"Huge", "Small"}));
    EXPECT_EQ(list[0].values[kParamInput], 4.0f);
}

TEST_F(UserPresetListing, DuplicatesDifferingInCaseBothStay) {
    // Keeps the file names expected in the list, in step with what is written below: three on
    // Windows, four elsewhere.
    std::vector<std::string> files = {"Bright.vkpreset", "other.vkpreset", "third.vkpreset"};
    put("Bright.vkpreset", presetText(nullptr));
    put("other.vkpreset", presetText("bright"));
    put("third.vkpreset", presetText("Bright"));
#ifndef _WIN32
    // Only a case-sensitive file system holds two file names that differ in case alone.
    put("bright.vkpreset", presetText(nullptr));
    files.push_back("bright.vkpreset");
#endif
    const std::vector<UserPresetFile> list = scanUserPresets();
    ASSERT_EQ(list.size(), files.size());
    std::vector<std::string> paths, expectedPaths;
    for (const UserPresetFile& preset : list) {
        EXPECT_TRUE(preset.name == "Bright" || preset.name == "bright") << preset.name;
        paths.push_back(preset.path);
    }
    for (const std::string& file : files) expectedPaths.push_back(inFolder(file));
    // The names are equal once case is folded, so they settle no order. Sorting both sides
    // compares the paths as sets.
    std::sort(paths.begin(), paths.end());
    std::sort(expectedPaths.begin(), expectedPaths.end());
    EXPECT_EQ(paths, expectedPaths);
}

TEST_F(UserPresetListing, NonAsciiNamesAndFolderRoundTripThroughTheFileSystem) {
    // A folder outside ASCII as "APPDATA", and names of two-, three- and four-byte sequences (the
    // last one a surrogate pair in UTF-16).
    const std::string sep(1, kPathSeparator);
    const std::string base = inRoot(u8"Ünïcødé 名前");
    ASSERT_TRUE(makeDirectory(base));
    presettest::setEnv("APPDATA", base.c_str());
    // Spelled out by hand from base, so that userPresetFolder is checked against an independent
    // value.
    const std::string here = base + sep + "brenik" + sep + "QUELLOR VX" + sep + "Presets";
    EXPECT_EQ(userPresetFolder(), here);

    const std::string name = u8"Café Ωmega 🎛";
    std::string path;
    // Only base has been made so far, so the save has to create the folders below it. The direct
    // write further down relies on them.
    ASSERT_TRUE(saveUserPreset(name, kFactoryPresets[6].values, path));
    EXPECT_EQ(path, here + sep + name + ".vkpreset");
    // A file that another program wrote under a non-ASCII name, without a name line.
    ASSERT_TRUE(writeFile(here + sep + u8"Žluťoučký kůň.vkpreset", presetText(nullptr, 5.0f)));

#ifdef _WIN32
    // On disk the names are the UTF-16 forms of those texts, not bytes of some code page.
    std::vector<std::wstring> onDisk;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and the comparison below then fails.
    for (const auto& entry : std::filesystem::directory_iterator(presettest::fsPath(here), error))
        onDisk.push_back(entry.path().filename().wstring());
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<std::wstring>{L"Caf\u00e9 \u03a9mega \U0001F39B.vkpreset",
                                                 L"\u017dlu\u0165ou\u010dk\u00fd k\u016f\u0148.vkpreset"}));
    EXPECT_NE(GetFileAttributesW(
                  (presettest::wide(base) + L"\\brenik\\QUELLOR VX\\Presets\\Caf\u00e9 \u03a9mega \U0001F39B.vkpreset").c_str()),
              INVALID_FILE_ATTRIBUTES);
#endif

    const std::vector<UserPresetFile> list = scanUserPresets();
    // "C" is byte 0x43 and "Ž" starts with 0xC5, so the saved preset comes first.
    ASSERT_EQ(namesOf(list), (std::vector<std::string>{name, u8"Žluťoučký kůň"}));
    EXPECT_EQ(list[0].path, path);
    EXPECT_EQ(list[1].path, here + sep + u8"Žluťoučký kůň.vkpreset");
    // Compared without tolerance: the values must survive the trip through text exactly.
    for (uint32_t i = 0; i < kInputParameterCount; ++i) EXPECT_EQ(list[0].values[i], kFactoryPresets[6].values[i]);
    EXPECT_EQ(list[1].values[kParamInput], 5.0f);
    std::string text;
    ASSERT_TRUE(readWholeFile(list[1].path, text));
    EXPECT_EQ(text, presetText(nullptr, 5.0f));

    EXPECT_TRUE(deleteUserPreset(list[0].path));
    EXPECT_TRUE(deleteUserPreset(list[1].path));
    EXPECT_TRUE(scanUserPresets().empty());
    // Deleting the last preset must leave the folder itself in place.
    EXPECT_TRUE(presettest::isDirectory(here));
}

TEST_F(UserPresetListing, SavedPresetsListUnderTheirNames) {
    std::string path;
    ASSERT_TRUE(saveUserPreset("Zed", kFactoryPresets[4].values, path));
    ASSERT_TRUE(saveUserPreset("alpha", kFactoryPresets[5].values, path));
    const std::vector<UserPresetFile> list = scanUserPresets();
    // Plain byte order would put "Zed" first, as "Z" is 0x5A and "a" is 0x61. Folding turns "Z"
    // into 0x7A, which sorts last.
    ASSERT_EQ(namesOf(list), (std::vector<std::string>{"alpha", "Zed"}));
    for (uint32_t i = 0; i < kInputParameterCount; ++i) EXPECT_EQ(list[1].values[i], kFactoryPresets[4].values[i]);
}

// Digits compare as bytes, so "Item 10" precedes "Item 2". The names from 0x7F upwards need
// unsigned bytes, because 0xC3 as a signed char would be negative and sort first.
TEST(PresetNameLess, ByteOrderAfterFoldingOnlyAToZ) {
    // Each name sorts strictly before the next.
    const std::vector<std::string> ordered = {
        "",       "_under", "a",   "A b",  "alpha",    "Alphabet", "Item 10",
        "Item 2", "zebra",  "zed", "\x7F", "\xC3\x80", "\xC3\xA0",
    };
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(presetNameLess(named(ordered[i]), named(ordered[i + 1]))) << ordered[i] << " < " << ordered[i + 1];
        // The reverse must be false too, as sorting needs a strict order.
        EXPECT_FALSE(presetNameLess(named(ordered[i + 1]), named(ordered[i]))) << ordered[i + 1] << " !< " << ordered[i];
    }
    // Equivalent names: neither sorts first.
    for (const auto& pair : std::vector<std::pair<std::string, std::string>>{{"Zed", "zed"}, {"ABC", "abc"}, {"x", "x"}}) {
        EXPECT_FALSE(presetNameLess(named(pair.first), named(pair.second)));
        EXPECT_FALSE(presetNameLess(named(pair.second), named(pair.first)));
    }
    // Brackets and backquote stay below or above the folded letters as bytes do.
    EXPECT_TRUE(presetNameLess(named("["), named("a")));
    // Shows that folding goes to lower case: the backquote is 0x60, below "a" at 0x61 but above
    // "A" at 0x41.
    EXPECT_TRUE(presetNameLess(named("`"), named("A")));
    EXPECT_TRUE(presetNameLess(named("Z"), named("{")));
}
