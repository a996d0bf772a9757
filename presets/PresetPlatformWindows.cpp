// Windows side of the presets platform layer: every path and text is converted to UTF-16 at the
// system call and the converted copy is dropped afterwards.

#include "presets/PresetPlatform.h"

#include <climits>
#include <cstdlib>
#include <cwchar>

#include <io.h>
#include <stdio.h>
#include <windows.h>
#include <shellapi.h>

namespace {

const char kFolderSuffix[] = "\\brenik\\QUELLOR VX\\Presets";

// Paths and modes for the system: a zero byte would cut the path short and name another file,
// so such text converts to nothing and every call with it fails.
std::wstring widen(const std::string& text) {
    std::wstring out;
    if (text.empty() || text.size() > size_t(INT_MAX) || text.find('\0') != std::string::npos) return out;
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return out;
    out.resize(size_t(length));
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &out[0], length) != length) out.clear();
    return out;
}

std::string narrow(const wchar_t* text, size_t size) {
    std::string out;
    if (size == 0 || size > size_t(INT_MAX)) return out;
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, int(size), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return out;
    out.resize(size_t(length));
    if (WideCharToMultiByte(CP_UTF8, 0, text, int(size), &out[0], length, nullptr, nullptr) != length)
        out.clear();
    return out;
}

// The search pattern already asks for the extension, but a search may also match a file's short
// 8.3 alias; only names that really end in it (any letter case) are reported.
bool endsWithPresetExtension(const std::wstring& name) {
    static const wchar_t kExtension[] = L".vkpreset";
    const size_t length = sizeof(kExtension) / sizeof(kExtension[0]) - 1;
    if (name.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = name[name.size() - length + i];
        if (c >= L'A' && c <= L'Z') c = wchar_t(c + (L'a' - L'A'));
        if (c != kExtension[i]) return false;
    }
    return true;
}

bool isDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

std::string userPresetFolder() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    std::string base = appData ? narrow(appData, std::wcslen(appData)) : std::string(".");
    return base + kFolderSuffix;
}

bool createDirectoryChain(const std::string& path) {
    if (path.find('\0') != std::string::npos) return utf8ToWide(path).size() < 3;
    const std::wstring wide = widen(path);
    if (wide.size() < 3) return true;
    for (size_t i = 3; i <= wide.size(); ++i) {
        if (i < wide.size() && wide[i] != L'\\') continue;
        const std::wstring prefix = wide.substr(0, i);
        if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
        // An existing entry of that name counts, directory or not: opening below it fails later.
        if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
        if (isDirectory(prefix)) continue;
        return false;
    }
    return true;
}

std::FILE* openFileUtf8(const std::string& path, const char* mode) {
    if (!mode) return nullptr;
    const std::wstring widePath = widen(path);
    const std::wstring wideMode = widen(mode);
    if (widePath.empty() || wideMode.empty()) return nullptr;
    return _wfopen(widePath.c_str(), wideMode.c_str());
}

bool flushFileToDisk(std::FILE* file) {
    if (!file || std::fflush(file) != 0) return false;
    return _commit(_fileno(file)) == 0;
}

bool replaceFileUtf8(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = widen(from);
    const std::wstring wideTo = widen(to);
    if (wideFrom.empty() || wideTo.empty()) return false;
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool deleteFileUtf8(const std::string& path) {
    const std::wstring wide = widen(path);
    if (wide.empty()) return false;
    return DeleteFileW(wide.c_str()) != 0;
}

std::vector<std::string> listPresetFileNames(const std::string& folder) {
    std::vector<std::string> names;
    const std::wstring pattern = widen(folder + "\\*.vkpreset");
    if (pattern.empty()) return names;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring name(entry.cFileName, wcsnlen(entry.cFileName, MAX_PATH));
        if (!endsWithPresetExtension(name)) continue;
        names.push_back(narrow(name.data(), name.size()));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

void openFolderInShell(const std::string& folder) {
    const std::wstring wide = widen(folder);
    if (wide.empty()) return;
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

uint32_t currentProcessNumber() { return static_cast<uint32_t>(GetCurrentProcessId()); }

void setFolderOpenerProgram(const char*) {}

std::u16string utf8ToWide(const std::string& text) {
    // Text conversion, unlike widen, keeps embedded zero bytes.
    std::u16string out;
    if (text.empty() || text.size() > size_t(INT_MAX)) return out;
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return out;
    std::wstring wide(size_t(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], length) != length) return out;
    return std::u16string(wide.begin(), wide.end());
}

std::string wideToUtf8(const std::u16string& text) {
    const std::wstring wide(text.begin(), text.end());
    return narrow(wide.c_str(), wide.size());
}
