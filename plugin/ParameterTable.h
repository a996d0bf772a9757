/*
 * Lays out the plug-in's parameters as one flat index space: the inputs at 0 to 33, the meter
 * readings at 34 to 46 and the bypass at 47. Position is identity here: a row's place in a table
 * is its parameter index, or for a reading its index minus kFirstOutputParameter. Enums, counts
 * and tables must therefore change together; the assertions compare counts and cannot notice two
 * rows swapped. An input row's curve becomes host hints through hintsForCurve, while the readings
 * share one fixed hint.
 */
#pragma once
// The one definition of the plug-in's parameters, shared by the processor, the editor and the
// preset files. Plain data: no DPF types, so dsp/, presets/ and the tests can use it directly.

#include <cstdint>

enum ParameterCurve : int32_t {
    kCurveLinear = 0,
    kCurveLogarithmic = 1,
    kCurveInteger = 2,
    kCurveToggle = 3,
};

// Rows are filled by position, and the three texts and three floats convert silently if swapped.
// The default comes before the limits: Ceiling's -1, -3, 0 means default -1 in a range of -3 to 0.
struct ParameterInfo {
    const char* name;
    const char* symbol;
    const char* unit;
    float def;
    float min;
    float max;
    int32_t curve;
};

constexpr uint32_t kInputParameterCount = 34;
constexpr uint32_t kOutputParameterCount = 13;
// Must equal kInputParameterCount. QuellorPlugin::getParameterValue subtracts it from an index
// past the inputs, so a gap between the two would wrap the unsigned result and read outside the
// range table.
constexpr uint32_t kFirstOutputParameter = 34;
constexpr uint32_t kBypassParameter = 47;  // the framework's bypass designation, "dpf_bypass"
// 34 inputs + 13 readings + the bypass; the processor hands this count to the framework.
constexpr uint32_t kParameterCount = 48;

// Index names, so that code reads params[kParamCeiling] rather than params[2].
enum ParameterIndex : uint32_t {
    kParamQuellor = 0,
    kParamInput,
    kParamCeiling,
    kParamXoverLow,
    kParamXoverHigh,
    kParamRelease,
    kParamAutoRelease,
    kParamTarget,
    kParamEqual,
    kParamDelta,
    kParamLowDrive,  // the first of three bands of eight: bandParameter() names the others
    // The meter readings, named after their symbols (kOutputParameterSymbols).
    kParamInL = kFirstOutputParameter,
    kParamInR,
    kParamOutL,
    kParamOutR,
    kParamGrLo,
    kParamGrMid,
    kParamGrHi,
    kParamGrFinal,
    kParamLufsM,
    kParamLufsS,
    kParamLufsI,
    kParamLra,
    kParamTpMax,
};
// Fails the build when a reading is added to the enum without raising the count that sizes the
// three reading tables.
static_assert(kParamTpMax + 1 == kFirstOutputParameter + kOutputParameterCount, "13 readings");
static_assert(kFirstOutputParameter + kOutputParameterCount == kBypassParameter, "the bypass follows them");

// Offsets inside one band's group of eight.
enum BandParameterOffset : uint32_t {
    kBandDrive = 0,
    kBandCharacter,
    kBandRelease,
    kBandAuto,
    kBandLink,
    kBandLevel,
    kBandSolo,
    kBandBypass,
    // The group size, not an offset: it is the stride between bands.
    kBandParameterCount,
};
// 10 + 3 * 8 = 34: a new global input before kParamLowDrive or a ninth band control must also
// raise kInputParameterCount.
static_assert(kParamLowDrive + 3 * kBandParameterCount == kInputParameterCount, "three bands close the inputs");

// Bands count from 0 for low, 1 for mid, 2 for high: bandParameter(1, kBandRelease) is 10 + 8 + 2
// = 20, the row "mid_release". Neither argument is checked; band 3 would already land on the first
// meter reading, 34.
inline constexpr uint32_t bandParameter(uint32_t band, uint32_t offset) {
    return kParamLowDrive + band * kBandParameterCount + offset;
}

// Rows stand in ParameterIndex order, with each band's eight in BandParameterOffset order. A
// surplus row fails to compile, but a missing one leaves a zeroed last row with null texts and
// shifts those after the gap. Logarithmic rows need a minimum above 0.
inline constexpr ParameterInfo kParameterTable[kInputParameterCount] = {
    {"Quellor", "quellor", "%", 0.0f, -100.0f, 100.0f, kCurveLinear},
    {"Input", "input", "dB", 0.0f, -12.0f, 24.0f, kCurveLinear},
    {"Ceiling", "ceiling", "dBTP", -1.0f, -3.0f, 0.0f, kCurveLinear},
    {"Low/Mid Xover", "xlow", "Hz", 120.0f, 30.0f, 800.0f, kCurveLogarithmic},
    {"Mid/High Xover", "xhigh", "Hz", 5000.0f, 1000.0f, 12000.0f, kCurveLogarithmic},
    {"Release", "release", "ms", 60.0f, 1.0f, 1000.0f, kCurveLogarithmic},
    {"Auto Release", "auto_rel", "", 1.0f, 0.0f, 1.0f, kCurveToggle},
    {"Target", "target", "LUFS", -14.0f, -24.0f, -5.0f, kCurveLinear},
    {"Equal Loudness", "equal", "", 0.0f, 0.0f, 1.0f, kCurveToggle},
    {"Delta", "delta", "", 0.0f, 0.0f, 1.0f, kCurveToggle},
    {"Low Drive", "lo_drive", "dB", 0.0f, 0.0f, 18.0f, kCurveLinear},
    {"Low Character", "lo_char", "%", 30.0f, 0.0f, 100.0f, kCurveLinear},
    {"Low Release", "lo_release", "ms", 120.0f, 5.0f, 1000.0f, kCurveLogarithmic},
    {"Low Auto", "lo_auto", "", 1.0f, 0.0f, 1.0f, kCurveToggle},
    {"Low Link", "lo_link", "%", 100.0f, 0.0f, 100.0f, kCurveLinear},
    {"Low Level", "lo_level", "dB", 0.0f, -12.0f, 6.0f, kCurveLinear},
    {"Low Solo", "lo_solo", "", 0.0f, 0.0f, 1.0f, kCurveToggle},
    {"Low Bypass", "lo_bypass", "", 0.0f, 0.0f, 1.0f, kCurveToggle},
    {"Mid Drive", "mid_drive", "dB", 0.0f, 0.0f, 18.0f, kCurveLinear},
    {"Mid Character", "mid_char", "%", 30.0f, 0.0f, 100.0f, kCurveLinear},
    {"Mid Release", "mid_release", "ms", 80.0f, 5.0f, 1000.0f, kCurveLogarithmic},
    {"Mid Auto", "mid_auto", "", 1.0f, 0.0f, 1.0f, kCurveToggle},
    {"Mid Link", "mid_link", "%", 100.0f, 0.0f, 100.0f, kCurveLinear},
    {"Mid Level", "mid_level", "dB", 0.0f, -12.0f, 6.0f, kCurveLinear},
    {"Mid Solo", "mid_solo", "", 0.0f, 0.0f, 1.0f, kCurveToggle},
    {"Mid Bypass", "mid_bypass", "", 0.0f, 0.0f, 1.0f, kCurveToggle},
    {"High Drive", "hi_drive", "dB", 0.0f, 0.0f, 18.0f, kCurveLinear},
    {"High Character", "hi_char", "%", 30.0f, 0.0f, 100.0f, kCurveLinear},
    {"High Release", "hi_release", "ms", 50.0f, 5.0f, 1000.0f, kCurveLogarithmic},
    {"High Auto", "hi_auto", "", 1.0f, 0.0f, 1.0f, kCurveToggle},
    {"High Link", "hi_link", "%", 100.0f, 0.0f, 100.0f, kCurveLinear},
    {"High Level", "hi_level", "dB", 0.0f, -12.0f, 6.0f, kCurveLinear},
    {"High Solo", "hi_solo", "", 0.0f, 0.0f, 1.0f, kCurveToggle},
    {"High Bypass", "hi_bypass", "", 0.0f, 0.0f, 1.0f, kCurveToggle},
};

// The output parameters kParamInL..kParamTpMax, indexed by index minus kFirstOutputParameter.
inline constexpr const char* kOutputParameterNames[kOutputParameterCount] = {
    "In Meter L",         "In Meter R",          "Out Meter L",          "Out Meter R",
    "Low Gain Reduction", "Mid Gain Reduction",  "High Gain Reduction",  "Final Gain Reduction",
    "Momentary Loudness", "Short-term Loudness", "Integrated Loudness",  "Loudness Range",
    "True Peak Max",
};

// Same order as the names and the ranges: entry k of each describes reading kFirstOutputParameter
// + k.
inline constexpr const char* kOutputParameterSymbols[kOutputParameterCount] = {
    "in_l",   "in_r",   "out_l",  "out_r", "gr_lo", "gr_mid", "gr_hi",
    "gr_final", "lufs_m", "lufs_s", "lufs_i", "lra",  "tp_max",
};

// Used twice by the processor: declared to the host in initParameter, and applied as a clamp when
// a reading is fetched.
struct OutputParameterRange {
    const char* unit;
    float def;
    float min;
    float max;
};

// The loudness and true-peak rows default to their minimum of -100, so a meter that has measured
// nothing rests at the bottom of its scale.
inline constexpr OutputParameterRange kOutputParameterRanges[kOutputParameterCount] = {
    {"", 0.0f, 0.0f, 16.0f},         {"", 0.0f, 0.0f, 16.0f},
    {"", 0.0f, 0.0f, 16.0f},         {"", 0.0f, 0.0f, 16.0f},
    {"dB", 0.0f, 0.0f, 40.0f},       {"dB", 0.0f, 0.0f, 40.0f},
    {"dB", 0.0f, 0.0f, 40.0f},       {"dB", 0.0f, 0.0f, 40.0f},
    {"LUFS", -100.0f, -100.0f, 10.0f}, {"LUFS", -100.0f, -100.0f, 10.0f},
    {"LUFS", -100.0f, -100.0f, 10.0f}, {"LU", 0.0f, 0.0f, 50.0f},
    {"dBTP", -100.0f, -100.0f, 20.0f},
};

// Framework parameter hint bits.
constexpr uint32_t kHintAutomatable = 0x01;
// The processor assigns these bits to the framework's hints field unconverted, so each must keep
// the framework's own value.
constexpr uint32_t kHintBoolean = 0x02;
constexpr uint32_t kHintInteger = 0x04;
constexpr uint32_t kHintLogarithmic = 0x08;
constexpr uint32_t kHintOutput = 0x10;

// Meter readings are output only: a host can neither automate nor write them (VST3 forbids a
// parameter that is automatable and read-only at once).
constexpr uint32_t kOutputParameterHints = kHintOutput;

// A toggle is boolean and integer at once, 0x01 | 0x02 | 0x04 = 0x07, and a logarithmic row gives
// 0x09. Linear and any unlisted curve fall to the default, plain automatable.
inline constexpr uint32_t hintsForCurve(int32_t curve) {
    switch (curve) {
    case kCurveLogarithmic: return kHintAutomatable | kHintLogarithmic;
    case kCurveInteger: return kHintAutomatable | kHintInteger;
    case kCurveToggle: return kHintAutomatable | kHintBoolean | kHintInteger;
    default: return kHintAutomatable;
    }
}

// Four-character codes, first character in the most significant byte.
inline constexpr uint32_t fourCharCode(char a, char b, char c, char d) {
    // Each char passes through uint8_t first: where char is signed, a byte of 0x80 or more would
    // otherwise extend its sign over the higher bytes. 'A', 'B', 'C', 'D' give 0x41424344.
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
