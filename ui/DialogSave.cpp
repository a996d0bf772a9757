/*
 * Sanitises the typed name, writes the preset file and, only once that has succeeded, rebuilds the
 * list and looks up the new entry.
 */
#include "ui/DialogSave.h"

#include "presets/PresetName.h"
#include "presets/PresetPlatform.h"
#include "presets/UserPresetFiles.h"
#include "ui/PresetList.h"

DialogSaveResult saveDialogPreset(const std::string& dialogText, const float (&values)[kInputParameterCount],
                                  std::vector<PresetEntry>& presets, int32_t& factoryCount) {
    DialogSaveResult result;
    result.name = sanitizePresetName(dialogText);
    if (result.name.empty()) return result;

    std::string path;
    if (!saveUserPreset(result.name, values, path)) {
        result.outcome = kDialogSaveFailed;
        result.status = "Couldn't write to " + userPresetFolder();
        return result;
    }
    result.outcome = kDialogSaveWritten;
    // The rebuild must come before the lookup, since currentPreset is an index into the new list
    // and old indices may no longer fit.
    buildPresetList(presets, factoryCount);
    result.presetState = kUserPresetStatePrefix + result.name;
    result.currentPreset = findPresetEntry(presets, true, result.name);
    return result;
}
