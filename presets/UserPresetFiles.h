#pragma once
// User preset files: one text file per preset in the user preset folder (userPresetFolder).
// Everything runs synchronously on the editor's thread; nothing keeps state between calls.

#include <cstddef>
#include <string>

#include "plugin/ParameterTable.h"
#include "presets/PresetPlatform.h"

inline constexpr const char kPresetFileExtension[] = ".vkpreset";
inline constexpr size_t kPresetFileExtensionLength = sizeof(kPresetFileExtension) - 1;

// Once the text held exceeds this many bytes, reading stops: at most 65536 bytes of a file
// reach the parser, read in chunks of kPresetReadChunk.
inline constexpr size_t kPresetReadLimit = 65535;
inline constexpr size_t kPresetReadChunk = 4096;

// The sanitised name followed by ".vkpreset"; no folder part.
std::string userPresetFileName(const std::string& name);

// Writes the preset under its sanitised name, replacing a file of that name. False when the name
// sanitises to nothing or names a device (nothing touched, path untouched), when the folder
// cannot be made (path untouched), or when writing fails (path set to the file's full path).
// The new text goes to a temporary file that then replaces the old one, so a failed save leaves
// an existing preset of that name as it was and leaves no partial file.
bool saveUserPreset(const std::string& name, const float (&values)[kInputParameterCount], std::string& path);

// Reads a file byte for byte into text (at most kPresetReadLimit + one chunk, see above). False,
// with text untouched, when the file cannot be opened; true otherwise, also when the file was cut.
bool readWholeFile(const std::string& path, std::string& text);

// Deletes the one file at the path the listing recorded. True on success.
bool deleteUserPreset(const std::string& path);

// Creates the folder if needed and asks the desktop to show it. Reports nothing.
void openUserPresetFolder();
