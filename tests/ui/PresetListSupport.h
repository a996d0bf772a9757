#pragma once
// Preset lists for the window-free tests of the browser and the save dialog.

#include "presets/FactoryPreset.h"
#include "ui/PresetEntry.h"

#include <string>
#include <vector>

// The factory rows as the editor has them, then user rows with the given names.
inline std::vector<PresetEntry> listWithUsers(const std::vector<std::string>& userNames) {
    std::vector<PresetEntry> list;
    for (const FactoryPreset& factory : kFactoryPresets) {
        PresetEntry e;
        e.name = factory.name;
        list.push_back(e);
    }
    for (const std::string& name : userNames) {
        PresetEntry e;
        e.name = name;
        e.isUser = true;
        e.path = name + ".vkpreset";
        list.push_back(e);
    }
    return list;
}
