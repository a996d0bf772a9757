/*
 * Pins the preset text format from both sides. Serialising writes a header, the name and one
 * key=value line per parameter, with values as whole ten-thousandths; parsing reads them back,
 * clamps them to the parameter table's ranges and fills the gaps with defaults. The tests check
 * the exact text first, then the round trip, then the parser alone on odd lines, odd values and
 * large noisy input. The parser's result tells whether a parameter line was accepted, not whether
 * a name was found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "presets/FactoryPreset.h"
#include "presets/PresetName.h"
#include "presets/PresetText.h"

namespace {

using Values = float[kInputParameterCount];

// Taking the array by reference keeps its length in the type, so an array of another size does not
// compile.
void fillDefaults(Values& values) {
    for (uint32_t i = 0; i < kInputParameterCount; ++i) values[i] = kParameterTable[i].def;
}

// Returns -1 for an unknown symbol. The caller below uses the result as an index unchecked, so
// test cases must name symbols that are in the table.
int indexOf(const char* symbol) {
    for (uint32_t i = 0; i < kInputParameterCount; ++i)
        if (std::strcmp(kParameterTable[i].symbol, symbol) == 0) return int(i);
    return -1;
}

// Parses text and returns the value of one symbol; `accepted` receives the parser's result.
float parsedValue(const std::string& text, const char* symbol, bool* accepted = nullptr) {
    std::string name;
    Values values;
    const bool ok = parsePresetText(text, name, values);
    if (accepted) *accepted = ok;
    // Reading the array after a refused text is valid because the parser fills it with defaults
    // even when it returns false.
    return values[indexOf(symbol)];
}

} // namespace

TEST(SerializePreset, DefaultsGiveTheExactText) {
    Values values;
    fillDefaults(values);
    // Keys follow the order of the parameter table, and each number is the default times 10000:
    // ceiling -1 gives -10000, xlow 120 gives 1200000. The name is sanitised on the way out,
    // losing its leading spaces, the slash and the final full stops.
    const std::string expected =
        "# QUELLOR VX preset\nname=My Preset\n"
        "quellor=0\ninput=0\nceiling=-10000\nxlow=1200000\nxhigh=50000000\nrelease=600000\nauto_rel=10000\n"
        "target=-140000\nequal=0\ndelta=0\n"
        "lo_drive=0\nlo_char=300000\nlo_release=1200000\nlo_auto=10000\nlo_link=1000000\nlo_level=0\n"
        "lo_solo=0\nlo_bypass=0\n"
        "mid_drive=0\nmid_char=300000\nmid_release=800000\nmid_auto=10000\nmid_link=1000000\nmid_level=0\n"
        "mid_solo=0\nmid_bypass=0\n"
        "hi_drive=0\nhi_char=300000\nhi_release=500000\nhi_auto=10000\nhi_link=1000000\nhi_level=0\n"
        "hi_solo=0\nhi_bypass=0\n";
    EXPECT_EQ(serializePreset("  My Preset/..", values), expected);
}

TEST(SerializePreset, RoundsHalvesAwayFromZeroAndSurvivesValuesThatAreNotNumbers) {
    Values values;
    fillDefaults(values);
    // 0.03125 is 1/32 and exact in binary, so times 10000 it is exactly 312.5. Rounding away from
    // zero gives 313, where rounding to even would give 312.
    values[kParamQuellor] = 0.03125f;
    values[kParamInput] = -0.03125f;
    values[kParamCeiling] = std::numeric_limits<float>::quiet_NaN();
    values[kParamTarget] = std::numeric_limits<float>::infinity();
    values[kParamRelease] = -std::numeric_limits<float>::infinity();
    // Finite, but 3.0e42 after scaling, far beyond 64 bits; it must saturate just as infinity
    // does.
    values[kParamXoverLow] = 3.0e38f;
    const std::string text = serializePreset("n", values);
    EXPECT_NE(text.find("\nquellor=313\n"), std::string::npos);
    EXPECT_NE(text.find("\ninput=-313\n"), std::string::npos);
    EXPECT_NE(text.find("\nceiling=-10000\n"), std::string::npos);  // the row's default
    EXPECT_NE(text.find("\ntarget=9223372036854775807\n"), std::string::npos);
    EXPECT_NE(text.find("\nrelease=-9223372036854775808\n"), std::string::npos);
    EXPECT_NE(text.find("\nxlow=9223372036854775807\n"), std::string::npos);

    std::string name;
    Values back;
    // The saturated numbers are still valid text: on reading they are clamped to the row's limits,
    // so an infinite target returns as its maximum.
    ASSERT_TRUE(parsePresetText(text, name, back));
    EXPECT_EQ(back[kParamTarget], kParameterTable[kParamTarget].max);
    EXPECT_EQ(back[kParamRelease], kParameterTable[kParamRelease].min);
    EXPECT_EQ(back[kParamXoverLow], kParameterTable[kParamXoverLow].max);
}

TEST(PresetText, RoundTripsDefaultsEveryFactoryPresetAndGridValues) {
    for (const FactoryPreset& preset : kFactoryPresets) {
        std::string name;
        Values back;
        ASSERT_TRUE(parsePresetText(serializePreset(preset.name, preset.values), name, back));
        // Also shows that sanitising leaves the factory names unchanged.
        EXPECT_EQ(name, preset.name);
        for (uint32_t i = 0; i < kInputParameterCount; ++i)
            EXPECT_EQ(back[i], preset.values[i]) << preset.name << " " << kParameterTable[i].symbol;
    }
    // Floats nearest to multiples of 0.0001 across each row's range come back as the same float.
    for (uint32_t i = 0; i < kInputParameterCount; ++i) {
        const ParameterInfo& row = kParameterTable[i];
        const long long first = std::llround(double(row.min) * 10000.0);
        const long long last = std::llround(double(row.max) * 10000.0);
        // Adding one keeps the step above zero and limits each row to 997 values at most. For
        // ceiling, -3 to 0 is 30000 units, so the step is 31 and 968 values are tried. The upper
        // limit itself may be stepped over.
        const long long step = (last - first) / 997 + 1;
        Values values;
        // Refilled for each row, so that only the parameter under test differs from its default.
        fillDefaults(values);
        for (long long n = first; n <= last; n += step) {
            values[i] = float(double(n) / 10000.0);
            std::string name;
            Values back;
            ASSERT_TRUE(parsePresetText(serializePreset("g", values), name, back));
            ASSERT_EQ(back[i], values[i]) << row.symbol << " n=" << n;
        }
    }
}

TEST(ParsePresetText, LineHandling) {
    const std::string lf = "# QUELLOR VX preset\nname=Warm\ninput=25000\nceiling=-5000\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string nameLf, nameCrlf;
    Values lfValues, crlfValues;
    ASSERT_TRUE(parsePresetText(lf, nameLf, lfValues));
    ASSERT_TRUE(parsePresetText(crlf, nameCrlf, crlfValues));
    EXPECT_EQ(nameLf, "Warm");
    EXPECT_EQ(nameCrlf, "Warm");
    // Compares bytes rather than numbers, so even a zero with a different sign would count as a
    // difference between the two line endings.
    EXPECT_EQ(std::memcmp(lfValues, crlfValues, sizeof(lfValues)), 0);
    EXPECT_EQ(lfValues[kParamInput], 2.5f);
    EXPECT_EQ(lfValues[kParamCeiling], -0.5f);
    EXPECT_EQ(lfValues[kParamRelease], kParameterTable[kParamRelease].def);

    // A final line without a line feed counts; later lines replace earlier ones, names included.
    std::string name;
    Values values;
    ASSERT_TRUE(parsePresetText("name=First\ninput=10000\nname=Second\ninput=20000", name, values));
    EXPECT_EQ(name, "Second");
    EXPECT_EQ(values[kParamInput], 2.0f);

    // Only header and name: false, yet the name is read.
    EXPECT_FALSE(parsePresetText("# QUELLOR VX preset\nname= My: Name.\n", name, values));
    EXPECT_EQ(name, "My Name");

    // A byte-order mark joins the first key: a first name line is lost, a first header is not.
    EXPECT_FALSE(parsePresetText("\xEF\xBB\xBFname=Lost\n", name, values));
    EXPECT_EQ(name, "");
    ASSERT_TRUE(parsePresetText("\xEF\xBB\xBF# QUELLOR VX preset\nname=Kept\ninput=10000\n", name, values));
    EXPECT_EQ(name, "Kept");
    EXPECT_EQ(values[kParamInput], 1.0f);

    // Outputs are always overwritten, even for empty text.
    name = "stale";
    values[kParamInput] = 7.0f;
    EXPECT_FALSE(parsePresetText("", name, values));
    EXPECT_EQ(name, "");
    EXPECT_EQ(values[kParamInput], kParameterTable[kParamInput].def);
}

TEST(ParsePresetText, ValueCases) {
    struct Case {
        const char* label;
        std::string text;
        const char* symbol;
        bool accepted;
        float value;
    };
    const float inputDefault = kParameterTable[kParamInput].def;
    // A number ends at the first character that does not fit: "+12.7e3" is 12 units, or 0.0012,
    // and "3==4" is 3 units, since the line splits at its first equals sign. Clamping follows
    // scaling, so xlow=10 means 0.001 and is raised to 30. Twenty digits exceed 64 bits and must
    // saturate, not wrap. Refused lines expect the default.
    const Case cases[] = {
        {"plus sign and trailing text", "input=+12.7e3", "input", true, float(12 * 0.0001)},
        {"leading white space in the value", "input= \t-20000x", "input", true, -2.0f},
        {"letters only", "input=abc", "input", false, inputDefault},
        {"empty value", "input=", "input", false, inputDefault},
        {"sign without digits", "input=-", "input", false, inputDefault},
        {"leading space before the key", " input=20000", "input", false, inputDefault},
        {"key differs in case", "Input=20000", "input", false, inputDefault},
        {"unknown key", "inputs=20000", "input", false, inputDefault},
        {"empty key", "=20000", "input", false, inputDefault},
        {"no equals sign", "input 20000", "input", false, inputDefault},
        {"comment line", "#input=20000", "input", false, inputDefault},
        {"equals inside the value", "input=3==4", "input", true, 0.0003f},
        {"clamped to the minimum", "xlow=10", "xlow", true, 30.0f},
        {"20 digits saturate to the maximum", "ceiling=99999999999999999999", "ceiling", true, 0.0f},
        {"20 digits negative saturate to the minimum", "ceiling=-99999999999999999999", "ceiling", true, -3.0f},
        {"toggle rows are not snapped", "delta=5000", "delta", true, 0.5f},
        {"lone carriage return line", "\r\ninput=10000\r", "input", true, 1.0f},
    };
    for (const Case& c : cases) {
        bool accepted = false;
        EXPECT_EQ(parsedValue(c.text, c.symbol, &accepted), c.value) << c.label;
        EXPECT_EQ(accepted, c.accepted) << c.label;
    }
}

TEST(ParsePresetText, HostileTextsAreBoundedAndSafe) {
    std::string name;
    Values values;
    // Binary noise with embedded zeros, one usable line buried in the middle.
    std::string noise;
    // 131 is odd, so each run of 256 steps yields every byte value once. The noise therefore
    // contains zeros, line feeds and equals signs, not just unreadable bytes.
    for (int i = 0; i < 70000; ++i) noise.push_back(char((i * 131 + 7) & 0xFF));
    // The leading line feed ends whatever line the noise left open; without it the key would be
    // joined to noise and not recognised.
    noise += "\ninput=30000\n";
    noise += std::string(1000, '\0');
    EXPECT_TRUE(parsePresetText(noise, name, values));
    EXPECT_EQ(values[kParamInput], 3.0f);
    // Length is limited in characters, and a UTF-8 character takes up to four bytes, hence the
    // factor.
    EXPECT_LE(name.size(), size_t(kMaxPresetNameLength) * 4);

    // A huge name line is cut to 40 characters.
    ASSERT_FALSE(parsePresetText("name=" + std::string(60000, 'n'), name, values));
    EXPECT_EQ(name, std::string(kMaxPresetNameLength, 'n'));
}
