/*
 * Checks the built-in preset table against expectations written out by hand, so a changed number,
 * name or order shows up as a failure. The tests share only the constant tables and can run in any
 * order. They go from the general to the particular: names, then defaults and ranges, then columns
 * that agree across presets, then single cells, the last of which is followed into the serialised
 * text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "presets/FactoryPreset.h"
#include "presets/PresetText.h"

TEST(FactoryPresets, NamesAreTheTenInOrderDistinctAndNeverUserPrefixed) {
    // The array is sized by the constant, so an extra name does not compile, and a missing one
    // leaves a null pointer that EXPECT_STREQ reports as a mismatch.
    const char* expected[kFactoryPresetCount] = {"Init",        "Streaming Master",   "Loud Master",
                                                 "Club Banger", "Transparent Peaks",  "Drum Bus Clipper",
                                                 "Gentle Glue", "Bass Tamer",         "Vocal Peak Catcher",
                                                 "Broadcast -23"};
    std::set<std::string> seen;
    for (uint32_t p = 0; p < kFactoryPresetCount; ++p) {
        EXPECT_STREQ(kFactoryPresets[p].name, expected[p]);
        EXPECT_NE(std::strncmp(kFactoryPresets[p].name, "user:", 5), 0);
        seen.insert(kFactoryPresets[p].name);
    }
    // A set drops duplicates, so two presets with the same name would make it smaller than the
    // table.
    EXPECT_EQ(seen.size(), kFactoryPresetCount);
}

TEST(FactoryPresets, InitIsTheTableDefaultsAndEveryValueIsInRange) {
    for (uint32_t i = 0; i < kInputParameterCount; ++i)
        EXPECT_EQ(kFactoryPresets[0].values[i], kParameterTable[i].def) << kParameterTable[i].symbol;
    for (const FactoryPreset& preset : kFactoryPresets)
        for (uint32_t i = 0; i < kInputParameterCount; ++i) {
            EXPECT_GE(preset.values[i], kParameterTable[i].min) << preset.name << " " << kParameterTable[i].symbol;
            EXPECT_LE(preset.values[i], kParameterTable[i].max) << preset.name << " " << kParameterTable[i].symbol;
        }
}

// Columns that hold the same value in all ten presets: a slip while copying the table shows here.
TEST(FactoryPresets, SharedColumnsHoldTheirCommonValues) {
    for (const FactoryPreset& preset : kFactoryPresets) {
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(preset.values[kParamQuellor], 0.0f);
        EXPECT_EQ(preset.values[kParamAutoRelease], 1.0f);
        EXPECT_EQ(preset.values[kParamEqual], 0.0f);
        EXPECT_EQ(preset.values[kParamDelta], 0.0f);
        for (uint32_t band = 0; band < 3; ++band) {
            EXPECT_EQ(preset.values[bandParameter(band, kBandAuto)], 1.0f);
            EXPECT_EQ(preset.values[bandParameter(band, kBandLink)], 100.0f);
            EXPECT_EQ(preset.values[bandParameter(band, kBandSolo)], 0.0f);
            EXPECT_EQ(preset.values[bandParameter(band, kBandBypass)], 0.0f);
            // One cell departs from its column: the lowest band of "Bass Tamer" has level -1,
            // while its other two bands stay at 0.
            const bool movesLevel = std::strcmp(preset.name, "Bass Tamer") == 0 && band == 0;
            EXPECT_EQ(preset.values[bandParameter(band, kBandLevel)], movesLevel ? -1.0f : 0.0f);
        }
    }
}

TEST(FactoryPresets, SpotValuesAndTheClubBangerCeilingWrittenAsMinus3000) {
    // Presets are addressed by position here, in the order the first test pins: 9 is "Broadcast
    // -23", 1 "Streaming Master", 5 "Drum Bus Clipper" and 8 "Vocal Peak Catcher".
    EXPECT_EQ(kFactoryPresets[9].values[kParamTarget], -23.0f);
    EXPECT_EQ(kFactoryPresets[9].values[kParamCeiling], -2.0f);
    EXPECT_EQ(kFactoryPresets[1].values[bandParameter(2, kBandDrive)], 0.5f);
    EXPECT_EQ(kFactoryPresets[5].values[kParamXoverHigh], 4500.0f);
    EXPECT_EQ(kFactoryPresets[8].values[kParamXoverLow], 200.0f);

    const float ceiling = kFactoryPresets[3].values[kParamCeiling];
    EXPECT_EQ(ceiling, -0.3f);
    EXPECT_LT(double(ceiling), -0.3);  // the nearest float lies just below
    // The text holds ten-thousandths, so about -0.30000001 becomes -3000.0001 and must round to
    // -3000. The line feeds around the search text make it match one whole line.
    const std::string text = serializePreset("x", kFactoryPresets[3].values);
    EXPECT_NE(text.find("\nceiling=-3000\n"), std::string::npos) << text;
}
