#pragma once
// The user presets found in the folder, sorted by name for the editor's preset list.

#include <string>
#include <vector>

#include "plugin/ParameterTable.h"

struct UserPresetFile {
    std::string name;  // the file's sanitised name line, or the file name without its extension
    std::string path;  // folder, separator, file name: what deleteUserPreset takes
    float values[kInputParameterCount];
};

// Name order: bytes compared unsigned after folding only A-Z to a-z; a prefix sorts first.
bool presetNameLess(const UserPresetFile& a, const UserPresetFile& b);

// Every readable ".vkpreset" file (any letter case, not a directory) of the folder that holds at
// least one parameter line, sorted with presetNameLess. Creates nothing, reports nothing; an
// unreadable or unusable file is skipped and never hides the others. Duplicates stay.
std::vector<UserPresetFile> scanUserPresets();
