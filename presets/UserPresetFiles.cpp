/*
 * Saves, reads and deletes preset files by full path, leaving the text format to serializePreset
 * and the system calls to the platform helpers. Saving runs in a fixed order: check the name, make
 * the folder, write and close a temporary file, then move it over the target.
 */
#include "presets/UserPresetFiles.h"

#include <cstdio>

#include "presets/PresetName.h"
#include "presets/PresetText.h"

std::string userPresetFileName(const std::string& name) {
    return sanitizePresetName(name) + kPresetFileExtension;
}

bool saveUserPreset(const std::string& name, const float (&values)[kInputParameterCount], std::string& path) {
    const std::string clean = sanitizePresetName(name);
    if (clean.empty() || isReservedDeviceName(clean)) return false;
    const std::string folder = userPresetFolder();
    if (!createDirectoryChain(folder)) return false;
    const std::string fileName = userPresetFileName(clean);
    path = folder + kPathSeparator + fileName;

    // The temporary name does not end in the extension, so a listing never shows it, and carries
    // the process number, so that two hosts saving the same name do not write into one file.
    const std::string temporary =
        folder + kPathSeparator + "." + fileName + "." + std::to_string(currentProcessNumber()) + ".tmp";
    std::FILE* file = openFileUtf8(temporary, "wb");
    if (!file) return false;
    const std::string text = serializePreset(clean, values);
    const size_t written = std::fwrite(text.data(), 1, text.size(), file);
    // The data is flushed to disk before the replacement, so that the new name does not come to
    // stand for text still held in buffers.
    const bool flushed = written == text.size() && flushFileToDisk(file);
    // Closes the file even after a failed write, and before it is renamed or deleted; a close
    // error also counts as a failed save.
    const bool closed = std::fclose(file) == 0;
    if (flushed && closed && replaceFileUtf8(temporary, path)) return true;
    deleteFileUtf8(temporary);
    return false;
}

bool readWholeFile(const std::string& path, std::string& text) {
    std::FILE* file = openFileUtf8(path, "rb");
    if (!file) return false;
    text.clear();
    char chunk[kPresetReadChunk];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof(chunk), file);
        // The limit is tested before appending: after 15 full chunks 61440 bytes are held and a
        // sixteenth is still taken, making 65536; the next pass stops.
        if (got == 0 || text.size() > kPresetReadLimit) break;
        text.append(chunk, got);
    }
    std::fclose(file);
    return true;
}

bool deleteUserPreset(const std::string& path) { return deleteFileUtf8(path); }

void openUserPresetFolder() {
    const std::string folder = userPresetFolder();
    // The result is ignored, so the shell is asked to open the folder even if creating it failed.
    createDirectoryChain(folder);
    openFolderInShell(folder);
}
