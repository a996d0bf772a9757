#pragma once
// Preset names: the one rule that turns any text into a name that is safe as a file name, as the
// name line of a preset file and as the save dialog's text. Plain C++, no file access.

#include <cstdint>
#include <string>

// The characters a preset name never holds: they separate paths or are refused by Windows file names.
inline constexpr char kForbiddenNameChars[] = "\\/:*?\"<>|";
inline constexpr uint32_t kForbiddenNameCharCount = 9;

// The most characters (UTF-8 sequences, as sanitizePresetName delimits them) a preset name may have.
inline constexpr uint32_t kMaxPresetNameLength = 40;

// True for the nine forbidden characters. Unlike strchr on kForbiddenNameChars, never true for 0.
inline constexpr bool isForbiddenNameChar(char c) {
    for (uint32_t i = 0; i < kForbiddenNameCharCount; ++i)
        if (kForbiddenNameChars[i] == c) return true;
    return false;
}

// Drops control bytes, DEL and the forbidden characters, keeps at most kMaxPresetNameLength
// characters, then trims trailing spaces and full stops and leading spaces. Never fails; the result
// may be empty. Applying it to its own result changes nothing.
std::string sanitizePresetName(const std::string& name);

// True when a sanitised name would make Windows open a device instead of a file ("CON", "nul.x",
// "COM1" and the like): such a name can never be saved as a preset file, on any platform.
bool isReservedDeviceName(const std::string& sanitizedName);
