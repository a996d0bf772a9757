#pragma once
// Shared helpers for the preset tests: a temporary folder made at run time for each test, and an
// "APPDATA" that points into it for the test's duration.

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

// Sets or, with null, removes an environment variable; returns nothing because tests check the
// effect through userPresetFolder anyway.
inline void setEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
    if (!value) SetEnvironmentVariableA(name, nullptr);
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

// Remembers a variable and puts it back when the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            had_ = true;
            old_ = value;
        }
    }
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
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate =
            base / ("quellor-presets-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt));
        if (std::filesystem::create_directory(candidate, error)) return candidate.string();
    }
    return std::string();
#else
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "quellor-presets-XXXXXX").string();
    if (!::mkdtemp(&pattern[0])) return std::string();
    return pattern;
#endif
}

inline bool writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

inline std::string readFile(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "<missing>";
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

inline bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

inline bool makeDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::create_directories(path, error);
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
        std::filesystem::remove_all(root, error);
    }
    std::string inFolder(const std::string& name) const { return folder + kPathSeparator + name; }
    std::string inRoot(const std::string& name) const { return root + kPathSeparator + name; }

    EnvGuard appData{"APPDATA"};
    std::string root;
    std::string folder;
};

} // namespace presettest
