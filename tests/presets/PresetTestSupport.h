#pragma once
// Shared helpers for the preset tests: a temporary folder made at run time for each test, an
// "APPDATA" that points into it for the test's duration, and file helpers that take UTF-8 paths
// on every platform.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "presets/PresetPlatform.h"

namespace presettest {

// Paths in the tests are UTF-8 like the system's; the standard library takes them as such on
// every platform only through u8path (a plain std::string means the ANSI code page on Windows).
inline std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

#ifdef _WIN32
// The tests' own conversion, so that a fault in the system's conversion cannot hide itself.
inline std::wstring wide(const std::string& utf8) { return fsPath(utf8).wstring(); }
inline std::string narrow(const std::wstring& text) { return std::filesystem::path(text).u8string(); }
#endif

// Sets or, with null, removes an environment variable; the value is UTF-8. On Windows the C
// runtime cannot hold an empty value set at run time: an empty value removes the variable.
inline void setEnv(const char* name, const char* value) {
#ifdef _WIN32
    _wputenv_s(wide(name).c_str(), value ? wide(value).c_str() : L"");
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

inline bool getEnv(const char* name, std::string& value) {
#ifdef _WIN32
    const wchar_t* found = _wgetenv(wide(name).c_str());
    if (found) value = narrow(found);
#else
    const char* found = std::getenv(name);
    if (found) value = found;
#endif
    return found != nullptr;
}

// Remembers a variable and puts it back when the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) { had_ = getEnv(name, old_); }
    ~EnvGuard() { setEnv(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

inline std::string makeTempFolder() {
#ifdef _WIN32
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) return std::string();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring candidate = std::wstring(base, length) + L"quellor-presets-" +
                                       std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        if (_wmkdir(candidate.c_str()) == 0) return narrow(candidate);
    }
    return std::string();
#else
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "quellor-presets-XXXXXX").string();
    if (!::mkdtemp(&pattern[0])) return std::string();
    return pattern;
#endif
}

inline std::FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

inline bool writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = openFile(path, "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

inline std::string readFile(const std::string& path) {
    std::string text;
    std::FILE* file = openFile(path, "rb");
    if (!file) return "<missing>";
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

inline bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(fsPath(path), error));
}

inline bool isDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(fsPath(path), error);
}

inline bool makeDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::create_directories(fsPath(path), error);
}

// Each test gets its own folder as "APPDATA", so tests may run in parallel processes.
class PresetFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        setEnv("APPDATA", root.c_str());
        folder = root + kPathSeparator + "brenik" + kPathSeparator + "QUELLOR VX" + kPathSeparator + "Presets";
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(fsPath(root), error);
    }
    std::string inFolder(const std::string& name) const { return folder + kPathSeparator + name; }
    std::string inRoot(const std::string& name) const { return root + kPathSeparator + name; }

    EnvGuard appData{"APPDATA"};
    std::string root;
    std::string folder;
};

} // namespace presettest
