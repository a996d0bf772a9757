#pragma once
// The ten factory presets: constant data, reached only through the editor's preset list. Each
// value is in its parameter's own unit and inside its kParameterTable range.

#include <cstdint>

#include "plugin/ParameterTable.h"

struct FactoryPreset {
    const char* name;  // also the exact text of the "preset" state when it is applied
    float values[kInputParameterCount];
};

inline constexpr uint32_t kFactoryPresetCount = 10;

// Rows: quellor, input, ceiling, xlow, xhigh, release, auto_rel, target, equal, delta,
// then per band (low, mid, high): drive, character, release, auto, link, level, solo, bypass.
inline constexpr FactoryPreset kFactoryPresets[kFactoryPresetCount] = {
    {"Init",
     {0.0f, 0.0f, -1.0f, 120.0f, 5000.0f, 60.0f, 1.0f, -14.0f, 0.0f, 0.0f,
      0.0f, 30.0f, 120.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 30.0f, 80.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 30.0f, 50.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
    {"Streaming Master",
     {0.0f, 4.0f, -1.0f, 120.0f, 5000.0f, 60.0f, 1.0f, -14.0f, 0.0f, 0.0f,
      1.0f, 20.0f, 120.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      1.0f, 20.0f, 80.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.5f, 20.0f, 50.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
    {"Loud Master",
     {0.0f, 9.0f, -1.0f, 120.0f, 5000.0f, 40.0f, 1.0f, -9.0f, 0.0f, 0.0f,
      2.0f, 45.0f, 120.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      2.0f, 40.0f, 80.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      1.0f, 35.0f, 50.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
    {"Club Banger",
     {0.0f, 11.0f, -0.3f, 110.0f, 5000.0f, 30.0f, 1.0f, -7.0f, 0.0f, 0.0f,
      3.0f, 70.0f, 100.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      2.0f, 60.0f, 70.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      2.0f, 50.0f, 40.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
    {"Transparent Peaks",
     {0.0f, 2.0f, -1.0f, 120.0f, 5000.0f, 150.0f, 1.0f, -16.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 150.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 120.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 80.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
    {"Drum Bus Clipper",
     {0.0f, 6.0f, -0.5f, 150.0f, 4500.0f, 30.0f, 1.0f, -10.0f, 0.0f, 0.0f,
      4.0f, 100.0f, 60.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      3.0f, 100.0f, 40.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      2.0f, 90.0f, 30.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
    {"Gentle Glue",
     {0.0f, 3.0f, -1.0f, 120.0f, 5000.0f, 120.0f, 1.0f, -14.0f, 0.0f, 0.0f,
      0.0f, 10.0f, 250.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 10.0f, 200.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 10.0f, 150.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
    {"Bass Tamer",
     {0.0f, 5.0f, -1.0f, 140.0f, 5000.0f, 60.0f, 1.0f, -12.0f, 0.0f, 0.0f,
      4.0f, 50.0f, 200.0f, 1.0f, 100.0f, -1.0f, 0.0f, 0.0f,
      0.0f, 20.0f, 80.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 20.0f, 50.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
    {"Vocal Peak Catcher",
     {0.0f, 4.0f, -1.0f, 200.0f, 6000.0f, 60.0f, 1.0f, -16.0f, 0.0f, 0.0f,
      0.0f, 15.0f, 150.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      2.0f, 15.0f, 60.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      1.0f, 15.0f, 30.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
    {"Broadcast -23",
     {0.0f, 0.0f, -2.0f, 120.0f, 5000.0f, 200.0f, 1.0f, -23.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 200.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 150.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 100.0f, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f}},
};
