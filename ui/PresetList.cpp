/*
 * Builds the preset list and translates between its rows and the state texts that name them.
 * Factory rows go in first, so the count taken between the two loops marks where user rows begin.
 * Lookups match the kind as well as the name, which lets a factory and a user preset share a name.
 */
#include "ui/PresetList.h"

#include "presets/FactoryPreset.h"
#include "presets/UserPresetFile.h"

#include <cstdlib>
#include <cstring>
#include <cstdint>

void buildPresetList(std::vector<PresetEntry>& presets, int32_t& factoryCount) {
    presets.clear();
    for (const FactoryPreset& factory : kFactoryPresets) {
        PresetEntry entry;
        entry.name = factory.name;
        // The size comes from the destination, so the factory array must hold at least
        // kInputParameterCount floats.
        std::memcpy(entry.values, factory.values, sizeof(entry.values));
        presets.push_back(std::move(entry));
    }
    factoryCount = int32_t(presets.size());

    std::vector<UserPresetFile> files = scanUserPresets();
    presets.reserve(presets.size() + files.size());
    for (UserPresetFile& file : files) {
        PresetEntry entry;
        entry.name = std::move(file.name);
        std::memcpy(entry.values, file.values, sizeof(entry.values));
        entry.isUser = true;
        entry.path = std::move(file.path);
        presets.push_back(std::move(entry));
    }
}

int32_t findPresetEntry(const std::vector<PresetEntry>& presets, bool isUser, const std::string& name) {
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].isUser == isUser && presets[i].name == name) return int32_t(i);
    return -1;
}

int32_t presetIndexForState(const std::vector<PresetEntry>& presets, const std::string& state) {
    // compare clamps to the text's length, so a state shorter than the prefix counts as unequal
    // instead of reading past its end. "user:Warm" searches user rows for "Warm"; plain "Warm"
    // searches factory rows.
    if (state.compare(0, kUserPresetStatePrefixLength, kUserPresetStatePrefix) == 0)
        return findPresetEntry(presets, true, state.substr(kUserPresetStatePrefixLength));
    return findPresetEntry(presets, false, state);
}

std::string presetStateForEntry(const PresetEntry& entry) {
    return entry.isUser ? kUserPresetStatePrefix + entry.name : entry.name;
}

int32_t parseMeterResetCounter(const char* text) {
    if (text == nullptr) return 0;
    // strtol saturates at the long range; the counter then saturates at its own.
    long long n = std::strtoll(text, nullptr, 10);
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    return int32_t(n);
}
