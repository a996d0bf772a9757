#pragma once
// One row of the editor's preset list: a factory preset or a user preset file.

#include "plugin/ParameterTable.h"

#include <string>

struct PresetEntry {
    std::string name;
    float values[kInputParameterCount] = {};
    bool isUser = false;
    std::string path;  // empty for factory rows
};
