// The editor's preset list, the "preset" and "meter_reset" state texts, and the preset browser's
// rows and hit table, checked without a window.

#include "presets/FactoryPreset.h"
#include "presets/UserPresetFiles.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/ui/PresetListSupport.h"
#include "ui/BrowserLayout.h"
#include "ui/PresetList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Gives "User 0", "User 1" and so on, so numberedNames(20) ends with "User 19"; a count of zero or
// less gives an empty vector.
std::vector<std::string> numberedNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("User " + std::to_string(i));
    return names;
}

// Uses EXPECT throughout, so one wrong row reports each differing field instead of stopping at the
// first. Failures point into this helper, which is why callers in loops set SCOPED_TRACE. For
// section headers the index is 0 for factory and 1 for user; for preset rows it is the position in
// the whole list; the note and the footer carry -1.
void expectRow(const PresetRow& row, int32_t kind, int32_t index, float y, float height) {
    EXPECT_EQ(row.kind, kind);
    EXPECT_EQ(row.index, index);
    EXPECT_FLOAT_EQ(row.y, y);
    EXPECT_FLOAT_EQ(row.height, height);
}

TEST(BrowserLayout, WithoutUserPresetsTheEmptyNoteSitsBetweenHeaderAndFooter) {
    // The second argument counts all entries, factory ones included, so 10 and 10 means no user
    // presets. The 14 rows are two headers, ten presets, the empty note and the footer.
    const BrowserLayout layout = layoutBrowserRows(10, 10);
    ASSERT_EQ(layout.rowCount(), 14);
    expectRow(layout.row(0), kRowSectionHeader, 0, 0.0f, 24.0f);
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        expectRow(layout.row(1 + i), kRowPreset, i, 24.0f + 26.0f * float(i), 26.0f);
    }
    // The ten factory rows end at 24 + 10 * 26 = 284. This header is 30 high against 24 for the
    // first, which puts the row after it at 314.
    expectRow(layout.row(11), kRowSectionHeader, 1, 284.0f, 30.0f);
    expectRow(layout.row(12), kRowEmptyNote, -1, 314.0f, 26.0f);
    expectRow(layout.row(13), kRowOpenFolder, -1, 340.0f, 32.0f);
    EXPECT_FLOAT_EQ(layout.contentHeight(), 372.0f);
    EXPECT_FLOAT_EQ(layout.visibleHeight(), 372.0f);
    // The panel starts at y 50 and is 12 higher than its visible rows: 50 + 372 + 12 = 434.
    EXPECT_FLOAT_EQ(layout.panelBottom(), 434.0f);
    EXPECT_FLOAT_EQ(layout.maxScroll(), 0.0f);
    EXPECT_FALSE(browserScrollbar(layout, 0.0f).visible);
}

// With at least one user preset the content is 346 + 26 per user: 24 + 260 + 30 for the fixed
// upper part and 32 for the footer. One user gives 372, the same as the empty list, because a
// preset row is as high as the note it replaces. The visible part stops growing at 628, so ten
// users (606) still fit and eleven (632) leave 4 to scroll.
TEST(BrowserLayout, ElevenUserPresetsStartTheScrolling) {
    struct Case {
        int users;
        float content;
        float visible;
        float maxScroll;
        bool scrollbar;
    };
    const Case cases[] = {
        {1, 372.0f, 372.0f, 0.0f, false},
        {10, 606.0f, 606.0f, 0.0f, false},
        {11, 632.0f, 628.0f, 4.0f, true},
        {40, 1386.0f, 628.0f, 758.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.users);
        // The user count is added to the ten factory entries because the layout takes the total.
        const BrowserLayout layout = layoutBrowserRows(10, 10 + c.users);
        EXPECT_FLOAT_EQ(layout.contentHeight(), c.content);
        EXPECT_FLOAT_EQ(layout.visibleHeight(), c.visible);
        EXPECT_FLOAT_EQ(layout.maxScroll(), c.maxScroll);
        EXPECT_EQ(browserScrollbar(layout, 0.0f).visible, c.scrollbar);
        // The user rows follow the user header without an empty note, the footer follows them.
        expectRow(layout.row(12), kRowPreset, 10, 314.0f, 26.0f);
        expectRow(layout.row(layout.rowCount() - 1), kRowOpenFolder, -1, c.content - 32.0f, 32.0f);
    }

    const BrowserLayout eleven = layoutBrowserRows(10, 21);
    EXPECT_FLOAT_EQ(eleven.panelBottom(), 690.0f);
    // Thumb: P = 640 of C + 12 = 644; at the largest scroll it touches the panel's lower end.
    const float length = 640.0f * 640.0f / 644.0f;
    const BrowserScrollbar top = browserScrollbar(eleven, 0.0f);
    // Scroll 4 is the maximum for this list. The length is about 636.02, so the thumb has moved
    // down by the remaining 3.98.
    const BrowserScrollbar bottom = browserScrollbar(eleven, 4.0f);
    EXPECT_FLOAT_EQ(top.length, length);
    EXPECT_FLOAT_EQ(top.top, 54.0f);
    EXPECT_FLOAT_EQ(bottom.top, 54.0f + 640.0f - length);
}

TEST(BrowserLayout, ScrollClampAndCountsThatDoNotFit) {
    const BrowserLayout eleven = layoutBrowserRows(10, 21);
    EXPECT_FLOAT_EQ(clampBrowserScroll(eleven, -30.0f), 0.0f);
    EXPECT_FLOAT_EQ(clampBrowserScroll(eleven, 2.5f), 2.5f);
    EXPECT_FLOAT_EQ(clampBrowserScroll(eleven, 400.0f), 4.0f);
    // NaN fails every ordered comparison and could slip through a plain minimum and maximum, so
    // its result of 0 is checked separately.
    EXPECT_FLOAT_EQ(clampBrowserScroll(eleven, std::nanf("")), 0.0f);
    EXPECT_FLOAT_EQ(clampBrowserScroll(layoutBrowserRows(10, 10), 50.0f), 0.0f);

    // More factory rows than entries, or negative counts, give the list that does exist.
    EXPECT_FLOAT_EQ(layoutBrowserRows(12, 10).contentHeight(), 372.0f);
    // Negative counts act as zero: two headers, the note and the footer remain, 24 + 30 + 26 + 32
    // = 112.
    const BrowserLayout empty = layoutBrowserRows(-3, -1);
    ASSERT_EQ(empty.rowCount(), 4);
    EXPECT_FLOAT_EQ(empty.contentHeight(), 112.0f);
    // An index past the end yields the last row, the footer, instead of reading outside the rows.
    EXPECT_EQ(empty.row(99).kind, kRowOpenFolder);
}

TEST(BrowserHitTest, FollowsTheHitTable) {
    // The ten factory entries come first in these lists, so Alpha has index 10 and Beta 11.
    const std::vector<PresetEntry> two = listWithUsers({"Alpha", "Beta"});
    const std::vector<PresetEntry> none = listWithUsers({});
    const std::vector<PresetEntry> many = listWithUsers(numberedNames(20));  // C = 866, bottom 690
    struct Case {
        const char* what;
        const std::vector<PresetEntry>* list;
        float scroll;
        // List index of the user row that shows the DELETE? box, or -1 for none. On that row the
        // delete area begins at x 522 instead of 564; other rows keep the narrow cross.
        int32_t armed;
        float x;
        float y;
        // A kind of -1 means that the point hits no row, which also happens inside the panel, in
        // its margins.
        int32_t kind;
        int32_t index;
        // Tells the delete area from the rest of a user row; kind and index still name the row in
        // both cases.
        bool onDelete;
    };
    // Screen y of a row = 56 + row y - scroll; factory row 0 spans 80..106, Alpha 370..396.
    const Case cases[] = {
        {"left edge belongs to the panel", &two, 0, -1, 318.0f, 90.0f, kRowPreset, 0, false},
        {"left of the panel", &two, 0, -1, 317.9f, 90.0f, -1, -1, false},
        {"right edge is outside", &two, 0, -1, 604.0f, 90.0f, -1, -1, false},
        {"just inside the right edge", &two, 0, -1, 603.9f, 90.0f, kRowPreset, 0, false},
        {"top edge is inside the panel but on no row", &two, 0, -1, 400.0f, 50.0f, -1, -1, false},
        {"above the panel", &two, 0, -1, 400.0f, 49.9f, -1, -1, false},
        {"factory header", &two, 0, -1, 400.0f, 56.0f, kRowSectionHeader, 0, false},
        {"user header", &many, 0, -1, 400.0f, 56.0f + 290.0f, kRowSectionHeader, 1, false},
        {"last factory row", &two, 0, -1, 400.0f, 56.0f + 24.0f + 26.0f * 9.0f, kRowPreset, 9, false},
        {"factory row never deletes", &two, 0, -1, 590.0f, 90.0f, kRowPreset, 0, false},
        {"user row left of the cross", &two, 0, -1, 563.9f, 380.0f, kRowPreset, 10, false},
        {"user row on the cross", &two, 0, -1, 564.0f, 380.0f, kRowPreset, 10, true},
        {"armed row: the wider DELETE? box", &two, 0, 10, 522.0f, 380.0f, kRowPreset, 10, true},
        {"armed row left of the box", &two, 0, 10, 521.9f, 380.0f, kRowPreset, 10, false},
        {"another row than the armed one", &two, 0, 10, 522.0f, 400.0f, kRowPreset, 11, false},
        {"empty note", &none, 0, -1, 400.0f, 56.0f + 320.0f, kRowEmptyNote, -1, false},
        {"open-folder footer", &none, 0, -1, 400.0f, 56.0f + 350.0f, kRowOpenFolder, -1, false},
        {"below the content, inside the panel", &two, 0, -1, 400.0f, 56.0f + 398.0f, -1, -1, false},
        {"panel bottom edge is outside", &two, 0, -1, 400.0f, 460.0f, -1, -1, false},
        {"long list: just above the bottom edge", &many, 0, -1, 400.0f, 689.9f, kRowPreset, 22, false},
        {"long list: the bottom edge", &many, 0, -1, 400.0f, 690.0f, -1, -1, false},
        // The margin above the clip still finds the row that lies there in list coordinates.
        {"scrolled: margin above the clip", &many, 20, -1, 400.0f, 52.0f, kRowSectionHeader, 0, false},
        {"scrolled: rows move up", &many, 20, -1, 400.0f, 70.0f, kRowPreset, 0, false},
        {"scrolled to the end: footer", &many, 238, -1, 400.0f, 56.0f + 840.0f - 238.0f, kRowOpenFolder, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The point is turned back into list coordinates before the row lookup. With scroll 20, y
        // 70 becomes 70 - 56 + 20 = 34, which lies in factory row 0 (24 to 50). The panel edges
        // are tested on screen: row 22 of the long list spans 682 to 708 but stops being hit at
        // 690.
        const BrowserHit hit = hitTestBrowser(*c.list, 10, c.scroll, c.armed, c.x, c.y);
        EXPECT_EQ(hit.kind, c.kind);
        EXPECT_EQ(hit.index, c.index);
        EXPECT_EQ(hit.onDelete, c.onDelete);
    }
}

TEST(PresetState, MatchesKindAndNameByteForByte) {
    // User entries start at index 10: the empty name is 10, "Init" 11, the two "Dup" 12 and 13,
    // "init" 14. The second "Dup" shares its state text with the first, so no state text leads to
    // 13.
    const std::vector<PresetEntry> list = listWithUsers({"", "Init", "Dup", "Dup", "init"});
    struct Case {
        const char* state;
        int32_t expected;
    };
    const Case cases[] = {
        {"Init", 0},                  // the factory row, although a user preset is named alike
        {"Broadcast -23", 9},
        {"user:Init", 11},
        {"user:init", 14},            // exact case selects the small-letter user name
        {"USER:Init", -1},            // the prefix is case-sensitive and then no factory row matches
        {"user: Init", -1},           // nothing is trimmed after the prefix
        {"user:Dup", 12},             // duplicates: the first in list order
        {"user:", 10},                // the user preset with an empty name
        {"", -1},
        {"init", -1},
        {"Init ", -1},
        {"user", -1},
        {"user:Loud Master", -1},     // a factory name behind the prefix names a user preset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(presetIndexForState(list, c.state), c.expected);
    }
    // The bare prefix needs a user preset with an empty name; it does not fall back to the first
    // user row.
    EXPECT_EQ(presetIndexForState(listWithUsers({"Dup"}), "user:"), -1);
    EXPECT_EQ(presetIndexForState({}, "Init"), -1);

    // The state text that names an entry finds that entry again.
    for (int32_t i : {0, 9, 11, 12}) EXPECT_EQ(presetIndexForState(list, presetStateForEntry(list[size_t(i)])), i);
}

TEST(PresetState, MeterResetReadsTheLeadingNumber) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Leading spaces and a sign are accepted, reading stops at the first character that does not
    // fit, and values outside the 32-bit range stick at its limits instead of wrapping.
    const Case cases[] = {
        {"7", 7}, {"  -12x", -12}, {"+5", 5}, {"abc", 0}, {"", 0}, {"3.9", 3},
        {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseMeterResetCounter(c.text), c.expected);
    }
    // Null gives 0 like text without a number, so a caller cannot tell either from a real "0".
    EXPECT_EQ(parseMeterResetCounter(nullptr), 0);
}

class PresetListFolder : public presettest::PresetFolderTest {};

TEST_F(PresetListFolder, FactoryRowsComeFirstThenTheFolderInNameOrder) {
    float warm[kInputParameterCount];
    // Fills the whole array with defaults first, so that no uninitialised value is saved; the
    // input value set next marks this preset.
    for (uint32_t i = 0; i < kInputParameterCount; ++i) warm[i] = kParameterTable[i].def;
    warm[kParamInput] = 7.5f;
    std::string path;
    // Saved before "Alpha" so that the expected order differs from the order of saving. Both saves
    // are asserted because the row checks below depend on the two files.
    ASSERT_TRUE(saveUserPreset("warm", warm, path));
    ASSERT_TRUE(saveUserPreset("Alpha", kFactoryPresets[2].values, path));

    // A list from an earlier rebuild is replaced, not extended.
    std::vector<PresetEntry> list = listWithUsers({"stale"});
    int32_t factoryCount = 0;
    buildPresetList(list, factoryCount);

    ASSERT_EQ(factoryCount, 10);
    // Ten factory and two user entries. The assertion also guards the direct indexing below, up to
    // list[11].
    ASSERT_EQ(list.size(), 12u);
    for (uint32_t i = 0; i < kFactoryPresetCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].name, kFactoryPresets[i].name);
        EXPECT_FALSE(list[i].isUser);
        EXPECT_TRUE(list[i].path.empty());
        for (uint32_t p = 0; p < kInputParameterCount; ++p) EXPECT_EQ(list[i].values[p], kFactoryPresets[i].values[p]);
    }
    EXPECT_EQ(list[10].name, "Alpha");
    EXPECT_EQ(list[11].name, "warm");
    EXPECT_TRUE(list[10].isUser && list[11].isUser);
    EXPECT_EQ(list[11].path, inFolder("warm.vkpreset"));
    // User values have been through a file and are compared with float tolerance, while the
    // factory values above must match exactly.
    EXPECT_FLOAT_EQ(list[11].values[kParamInput], 7.5f);
    EXPECT_FLOAT_EQ(list[10].values[kParamInput], kFactoryPresets[2].values[kParamInput]);

    // Without a folder the list holds the factory rows alone, and no folder appears.
    presettest::setEnv("APPDATA", inRoot("elsewhere").c_str());
    // The folder is looked up again on each build, so the changed APPDATA takes effect here and
    // the two user rows disappear.
    buildPresetList(list, factoryCount);
    EXPECT_EQ(list.size(), 10u);
    // Building the list must only read: a missing folder stays missing.
    EXPECT_FALSE(presettest::exists(inRoot("elsewhere")));
}

}  // namespace
