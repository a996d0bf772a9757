/*
 * Builds the sorted preset list by taking the file names from the folder, then reading and parsing
 * them one at a time. Each entry is complete before it joins the result, and sorting comes last
 * because the displayed name is known only after parsing.
 */
#include "presets/UserPresetFile.h"

#include <algorithm>
#include <cstddef>

#include "presets/PresetPlatform.h"
#include "presets/PresetText.h"
#include "presets/UserPresetFiles.h"

namespace {

unsigned char foldedByte(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return (b >= 0x41u && b <= 0x5Au) ? static_cast<unsigned char>(b + 0x20u) : b;
}

} // namespace

bool presetNameLess(const UserPresetFile& a, const UserPresetFile& b) {
    const size_t common = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = foldedByte(a.name[i]);
        const unsigned char y = foldedByte(b.name[i]);
        // The first differing folded byte decides, so "Bass" precedes "bat". Names that differ
        // only in case count as equal, and std::sort leaves their relative order open.
        if (x != y) return x < y;
    }
    return a.name.size() < b.name.size();
}

std::vector<UserPresetFile> scanUserPresets() {
    std::vector<UserPresetFile> result;
    const std::string folder = userPresetFolder();
    // The search is complete and closed before any file is read.
    const std::vector<std::string> names = listPresetFileNames(folder);
    std::string text;
    // Room for the longest text readWholeFile can return, so one buffer serves the whole scan.
    text.reserve(kPresetReadLimit + kPresetReadChunk + 1);
    for (const std::string& fileName : names) {
        UserPresetFile preset;
        preset.path = folder + kPathSeparator + fileName;
        text.clear();
        if (!readWholeFile(preset.path, text)) continue;
        if (!parsePresetText(text, preset.name, preset.values)) continue;
        // The size test keeps the subtraction from wrapping below zero. "Lead.vkpreset" has 13
        // bytes, 9 of them extension, leaving "Lead".
        if (preset.name.empty())
            preset.name = fileName.size() < kPresetFileExtensionLength
                              ? fileName
                              : fileName.substr(0, fileName.size() - kPresetFileExtensionLength);
        result.push_back(std::move(preset));
    }
    std::sort(result.begin(), result.end(), presetNameLess);
    return result;
}
