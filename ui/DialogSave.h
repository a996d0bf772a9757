#pragma once
// Saving the editor's values under the save dialog's name, without a window: the file is
// written, the preset list rebuilt and the new entry found, or the failure line is formed. The
// editor then updates its state, tells the host and closes or keeps the dialog.

#include "plugin/ParameterTable.h"
#include "ui/PresetEntry.h"

#include <cstdint>
#include <string>
#include <vector>

enum DialogSaveOutcome : int32_t {
    kDialogSaveNothing = 0,  // the name sanitises to nothing: no file, no change, no repaint
    kDialogSaveWritten,
    kDialogSaveFailed,
};

struct DialogSaveResult {
    DialogSaveOutcome outcome = kDialogSaveNothing;
    std::string name;         // the sanitised name saved under
    std::string presetState;  // written: "user:" and the name
    int32_t currentPreset = -1;  // written: the new entry in the rebuilt list, -1 if it is not there
    std::string status;       // failed: "Couldn't write to " and the folder
};

// On success the list and factoryCount are rebuilt from the folder; otherwise both stay as
// they are.
DialogSaveResult saveDialogPreset(const std::string& dialogText, const float (&values)[kInputParameterCount],
                                  std::vector<PresetEntry>& presets, int32_t& factoryCount);
