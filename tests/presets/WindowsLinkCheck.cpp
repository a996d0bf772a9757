// Calls every entry point of the presets code so that a Windows link shows any missing symbol
// or library. Built by scripts/check-windows-presets.sh; running it is not part of that check.

#include <cstdio>

#include "presets/FactoryPreset.h"
#include "presets/PresetName.h"
#include "presets/PresetText.h"
#include "presets/UserPresetFile.h"
#include "presets/UserPresetFiles.h"

int main(int argc, char**) {
    std::string path, text, name;
    float values[kInputParameterCount];
    bool ok = saveUserPreset("Link Check", kFactoryPresets[0].values, path);
    ok = readWholeFile(path, text) && ok;
    ok = parsePresetText(text, name, values) && ok;
    const std::vector<UserPresetFile> list = scanUserPresets();
    ok = deleteUserPreset(path) && ok;
    ok = createDirectoryChain(userPresetFolder()) && ok;
    if (std::FILE* file = openFileUtf8(path, "rb")) std::fclose(file);
    const std::string round = wideToUtf8(utf8ToWide(userPresetFileName(sanitizePresetName("x"))));
    if (argc > 1) openUserPresetFolder();
    return (ok && !round.empty() && list.size() < 1000000 && !isReservedDeviceName(round)) ? 0 : 1;
}
