#pragma once
// Everything the presets code asks of the operating system, behind one small interface with a
// POSIX and a Windows implementation. Inside the system all text and paths are UTF-8; the Windows
// side converts to UTF-16 at every call, the POSIX side hands the bytes to the system unchanged.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The user preset folder: the "APPDATA" environment value (also when empty) followed by
// brenik, QUELLOR VX and Presets with the platform's separator. Without "APPDATA" the base is "."
// on Windows; on POSIX it is $XDG_CONFIG_HOME (when absolute), else $HOME/.config, else ".".
// Touches nothing on disk.
std::string userPresetFolder();

// Creates every missing directory along the path; true when the whole path exists afterwards (an
// entry of the last name that already exists also counts). Paths shorter than three UTF-16 units
// and the first three units of any path are never created, so no drive prefix or root is touched.
bool createDirectoryChain(const std::string& path);

// Opens a file by its UTF-8 path; mode as for fopen ("rb", "wb"). Null on failure or a null mode.
// On POSIX only regular files open, so a pipe or device standing in the folder can never block
// or flood a reader.
std::FILE* openFileUtf8(const std::string& path, const char* mode);

// Pushes a written file's data to the disk before it replaces another file. True on success.
bool flushFileToDisk(std::FILE* file);

// Replaces the file at `to` by the one at `from` in one step, so that a reader sees either the
// old or the new file. True on success; on failure both stay as they were.
bool replaceFileUtf8(const std::string& from, const std::string& to);

// Deletes one file (never a directory). True on success.
bool deleteFileUtf8(const std::string& path);

// The names (no folder part) of the entries in the folder whose names end in ".vkpreset" in any
// letter case and that are not directories, in the order the system reports them. An empty list
// when the folder is missing or cannot be read.
std::vector<std::string> listPresetFileNames(const std::string& folder);

// Asks the desktop to show the folder in its file manager; never waits for it, reports nothing.
void openFolderInShell(const std::string& folder);

// A number that tells this process apart from other processes using the same folder.
uint32_t currentProcessNumber();

// Tests set the program that openFolderInShell starts on POSIX (normally "xdg-open"), so that
// no desktop opener starts under test. Null restores the default. Windows ignores it.
void setFolderOpenerProgram(const char* program);

// UTF-8 to UTF-16 and back. Empty gives empty; invalid sequences become U+FFFD. The whole input
// length is converted, embedded zero bytes included.
std::u16string utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::u16string& text);
