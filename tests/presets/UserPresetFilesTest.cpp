#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "PresetTestSupport.h"
#include "presets/FactoryPreset.h"
#include "presets/PresetText.h"
#include "presets/UserPresetFiles.h"

using presettest::exists;
using presettest::makeDirectory;
using presettest::readFile;
using presettest::writeFile;

namespace {

const float (&kDefaults)[kInputParameterCount] = kFactoryPresets[0].values;
const float (&kLoud)[kInputParameterCount] = kFactoryPresets[2].values;

std::string suffix() {
    const std::string s(1, kPathSeparator);
    return s + "brenik" + s + "QUELLOR VX" + s + "Presets";
}

// Every entry of a folder, so a test can see that nothing stray was left behind.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(presettest::fsPath(folder), error))
        names.push_back(entry.path().filename().u8string());
    return names;
}

} // namespace

class UserPresetFolder : public presettest::PresetFolderTest {};

TEST_F(UserPresetFolder, FollowsAppDataSetEmptyOrUnset) {
    EXPECT_EQ(userPresetFolder(), root + suffix());
#ifdef _WIN32
    // An empty value cannot be set at run time here (setEnv explains); unset it is.
    presettest::setEnv("APPDATA", nullptr);
    EXPECT_EQ(userPresetFolder(), "." + suffix());
#else
    presettest::setEnv("APPDATA", "");
    EXPECT_EQ(userPresetFolder(), suffix());
    presettest::EnvGuard config("XDG_CONFIG_HOME");
    presettest::EnvGuard home("HOME");
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/cfg", "/srv/u", "/cfg" + suffix()},
        {"relative/cfg", "/srv/u", "/srv/u/.config" + suffix()},
        {"", "/srv/u", "/srv/u/.config" + suffix()},
        {nullptr, "/srv/u", "/srv/u/.config" + suffix()},
        {nullptr, "", "." + suffix()},
        {nullptr, nullptr, "." + suffix()},
    };
    presettest::setEnv("APPDATA", nullptr);
    for (const Case& c : cases) {
        presettest::setEnv("XDG_CONFIG_HOME", c.xdg);
        presettest::setEnv("HOME", c.home);
        EXPECT_EQ(userPresetFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
#endif
    EXPECT_FALSE(exists(inRoot("brenik")));
}

TEST_F(UserPresetFolder, SaveWritesTheTextAndReplacesAnEarlierFile) {
    std::string path = "untouched";
    ASSERT_TRUE(saveUserPreset("  Warm/Master. ", kDefaults, path));
    EXPECT_EQ(path, inFolder("WarmMaster.vkpreset"));
    EXPECT_EQ(readFile(path), serializePreset("WarmMaster", kDefaults));

    // Twice the same name, then a name that sanitises alike: one file, the last contents.
    ASSERT_TRUE(saveUserPreset("WarmMaster", kLoud, path));
    ASSERT_TRUE(saveUserPreset("Warm:Master...", kFactoryPresets[3].values, path));
    EXPECT_EQ(path, inFolder("WarmMaster.vkpreset"));
    EXPECT_EQ(readFile(path), serializePreset("WarmMaster", kFactoryPresets[3].values));
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"WarmMaster.vkpreset"});
}

TEST_F(UserPresetFolder, SaveRefusesNamesThatAreNoFileWithoutTouchingAnything) {
    for (const char* name : {"", " . . ", "///", "CON", "nul.backup", "Lpt1"}) {
        std::string path = "untouched";
        EXPECT_FALSE(saveUserPreset(name, kDefaults, path)) << name;
        EXPECT_EQ(path, "untouched") << name;
    }
    EXPECT_FALSE(exists(inRoot("brenik")));
}

TEST_F(UserPresetFolder, SaveFailsWhenTheFolderCannotBeMade) {
    // A file standing where "Presets" should be: the chain passes it, the open below it fails.
    ASSERT_TRUE(makeDirectory(inRoot("brenik") + kPathSeparator + "QUELLOR VX"));
    ASSERT_TRUE(writeFile(folder, "not a folder"));
    std::string path = "untouched";
    EXPECT_FALSE(saveUserPreset("Warm", kDefaults, path));
    EXPECT_EQ(path, inFolder("Warm.vkpreset"));
    EXPECT_EQ(readFile(folder), "not a folder");

    // "APPDATA" naming a file, and one with an overlong component: the chain itself fails.
    ASSERT_TRUE(writeFile(inRoot("plain-file"), "x"));
    const std::string overlong = inRoot(std::string(300, 'x'));
    for (const std::string& base : {inRoot("plain-file"), overlong}) {
        presettest::setEnv("APPDATA", base.c_str());
        path = "untouched";
        EXPECT_FALSE(saveUserPreset("Warm", kDefaults, path));
        EXPECT_EQ(path, "untouched");
    }
    EXPECT_EQ(readFile(inRoot("plain-file")), "x");
}

TEST_F(UserPresetFolder, FailedSaveKeepsTheEarlierPresetAndLeavesNothingBehind) {
    std::string path;
    ASSERT_TRUE(saveUserPreset("Keep", kDefaults, path));
    const std::string before = readFile(path);

    // A directory of the file's name cannot be replaced.
    ASSERT_TRUE(makeDirectory(inFolder("Dir.vkpreset")));
    EXPECT_FALSE(saveUserPreset("Dir", kLoud, path));
    EXPECT_TRUE(presettest::isDirectory(inFolder("Dir.vkpreset")));

#ifndef _WIN32
    // A write that runs out of room half way (file size limit; root is not exempt from it).
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = saveUserPreset("Keep", kLoud, path);
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(saved);
#endif
    EXPECT_EQ(readFile(inFolder("Keep.vkpreset")), before);
    std::vector<std::string> entries = entriesOf(folder);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"Dir.vkpreset", "Keep.vkpreset"}));
}

TEST_F(UserPresetFolder, ReadWholeFileLimits) {
    ASSERT_TRUE(makeDirectory(folder));
    std::string text = "untouched";
    EXPECT_FALSE(readWholeFile(inFolder("missing.vkpreset"), text));
    EXPECT_EQ(text, "untouched");

    ASSERT_TRUE(writeFile(inFolder("empty"), ""));
    EXPECT_TRUE(readWholeFile(inFolder("empty"), text));
    EXPECT_EQ(text, "");

    std::string big;
    for (int i = 0; i < 100000; ++i) big.push_back(char('a' + i % 26));
    ASSERT_TRUE(writeFile(inFolder("big"), big));
    EXPECT_TRUE(readWholeFile(inFolder("big"), text));
    EXPECT_EQ(text, big.substr(0, 65536));

    // Binary bytes come through unchanged.
    const std::string binary("\0\r\n\xFF\x80zz", 7);
    ASSERT_TRUE(writeFile(inFolder("binary"), binary));
    EXPECT_TRUE(readWholeFile(inFolder("binary"), text));
    EXPECT_EQ(text, binary);

    // A directory is not a file.
    text = "untouched";
    EXPECT_FALSE(readWholeFile(folder, text));
    EXPECT_EQ(text, "untouched");
}

#ifndef _WIN32
TEST_F(UserPresetFolder, ReadingAPipeNeitherBlocksNorSucceeds) {
    ASSERT_TRUE(makeDirectory(folder));
    const std::string pipe = inFolder("pipe.vkpreset");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string text = "untouched";
    EXPECT_FALSE(readWholeFile(pipe, text));
    EXPECT_EQ(text, "untouched");
}
#endif

TEST_F(UserPresetFolder, DeleteRemovesOneFileAndRefusesTheRest) {
    std::string path;
    ASSERT_TRUE(saveUserPreset("Gone", kDefaults, path));
    EXPECT_TRUE(deleteUserPreset(path));
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(deleteUserPreset(path));
    EXPECT_FALSE(deleteUserPreset(""));
    // A zero byte would cut the path short and name another file: refused, the file stays.
    ASSERT_TRUE(saveUserPreset("Kept", kDefaults, path));
    const std::string cut = path + std::string(1, '\0') + ".other";
    EXPECT_FALSE(deleteUserPreset(cut));
    std::string text = "untouched";
    EXPECT_FALSE(readWholeFile(cut, text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(exists(path));
    ASSERT_TRUE(makeDirectory(inFolder("sub.vkpreset")));
    EXPECT_FALSE(deleteUserPreset(inFolder("sub.vkpreset")));
    EXPECT_TRUE(exists(inFolder("sub.vkpreset")));
}

TEST_F(UserPresetFolder, CreateDirectoryChain) {
    const std::string deep = inRoot("a") + kPathSeparator + "b" + kPathSeparator + "c";
    EXPECT_TRUE(createDirectoryChain(deep));
    EXPECT_TRUE(presettest::isDirectory(deep));
    EXPECT_TRUE(createDirectoryChain(deep));  // all there already

    // The other platform's separator is an ordinary character: no prefix ends at it.
    const char other = kPathSeparator == '/' ? '\\' : '/';
    const std::string joined = inRoot(std::string("x") + other + "y");
#ifdef _WIN32
    // Windows itself reads the slash as a separator, so the whole path is one step whose parent
    // x is missing: the chain fails rather than making x on its own.
    EXPECT_FALSE(createDirectoryChain(joined));
#else
    EXPECT_TRUE(createDirectoryChain(joined));
    EXPECT_TRUE(presettest::isDirectory(joined));
#endif
    EXPECT_FALSE(exists(inRoot("x")));

    // A path through a file fails and leaves the file alone.
    ASSERT_TRUE(writeFile(inRoot("f"), "data"));
    EXPECT_FALSE(createDirectoryChain(inRoot("f") + kPathSeparator + "g"));
    EXPECT_EQ(readFile(inRoot("f")), "data");

    // Fewer than three units: nothing is created, relative to the current directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(presettest::fsPath(root));
    EXPECT_TRUE(createDirectoryChain("ab"));
    EXPECT_TRUE(createDirectoryChain("\xC3\xA9\xC3\xA9"));  // four bytes, two units
    EXPECT_TRUE(createDirectoryChain(""));
    EXPECT_FALSE(exists(inRoot("ab")));
    EXPECT_FALSE(exists(inRoot("\xC3\xA9\xC3\xA9")));
    EXPECT_TRUE(createDirectoryChain("abc"));
    EXPECT_TRUE(presettest::isDirectory(inRoot("abc")));
    std::filesystem::current_path(previous);
}

TEST(PresetFileName, IsTheSanitisedNameWithTheExtension) {
    EXPECT_EQ(userPresetFileName(" a/b. "), "ab.vkpreset");
    EXPECT_EQ(userPresetFileName(".."), ".vkpreset");
}

TEST(WideText, ConvertsBothWaysAndReplacesBrokenSequences) {
    EXPECT_EQ(utf8ToWide(""), u"");
    EXPECT_EQ(wideToUtf8(u""), "");
    const std::string mixed = std::string("a\0b", 3) + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    const std::u16string wide = utf8ToWide(mixed);
    EXPECT_EQ(wide, (std::u16string{u'a', u'\0', u'b', 0x00E9, 0x20AC, 0xD83C, 0xDFB5}));
    EXPECT_EQ(wideToUtf8(wide), mixed);

    // Lone and truncated sequences, an overlong slash and a lone surrogate become U+FFFD.
    EXPECT_EQ(utf8ToWide("\x80x"), (std::u16string{0xFFFD, u'x'}));
    EXPECT_EQ(utf8ToWide("\xE2\x82x"), (std::u16string{0xFFFD, u'x'}));
    EXPECT_EQ(utf8ToWide("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));
#ifdef _WIN32
    // How many replacements an encoded surrogate gives is the system converter's choice.
    const std::u16string surrogate = utf8ToWide("\xED\xA0\x80");
    EXPECT_FALSE(surrogate.empty());
    EXPECT_EQ(surrogate.find_first_not_of(char16_t(0xFFFD)), std::u16string::npos);
#else
    EXPECT_EQ(utf8ToWide("\xED\xA0\x80"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));
#endif
    EXPECT_EQ(wideToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
}

TEST(OpenFileUtf8, RefusesABadMode) {
    EXPECT_EQ(openFileUtf8("whatever", nullptr), nullptr);
    EXPECT_EQ(openFileUtf8("", "rb"), nullptr);
}

#ifndef _WIN32
namespace {

struct OpenerGuard {
    ~OpenerGuard() { setFolderOpenerProgram(nullptr); }
};

bool waitForFile(const std::string& path) {
    for (int i = 0; i < 600 && !exists(path); ++i) ::usleep(50000);
    return exists(path);
}

} // namespace

TEST_F(UserPresetFolder, OpenFolderStartsTheOpenerWithTheFolderAsOneArgumentAndDoesNotWait) {
    OpenerGuard guard;
    // The opener waits for a go file that the test writes only after the call has returned.
    const std::string opener = inRoot("opener.sh");
    ASSERT_TRUE(writeFile(opener,
                          "#!/bin/sh\n"
                          "i=0\n"
                          "while [ ! -e \"$0.go\" ]; do i=$((i+1)); [ $i -gt 400 ] && exit 1; sleep 0.05; done\n"
                          "printf '%s\\n' \"$#\" \"$1\" > \"$0.part\" && mv \"$0.part\" \"$0.out\"\n"));
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    setFolderOpenerProgram(opener.c_str());

    openUserPresetFolder();
    EXPECT_TRUE(presettest::isDirectory(folder));
    ASSERT_TRUE(writeFile(opener + ".go", ""));
    ASSERT_TRUE(waitForFile(opener + ".out"));
    EXPECT_EQ(readFile(opener + ".out"), "1\n" + folder + "\n");

    // A missing opener or one that fails is not the caller's problem.
    setFolderOpenerProgram("quellor-no-such-opener");
    openUserPresetFolder();
    setFolderOpenerProgram("/bin/false");
    openUserPresetFolder();
    EXPECT_TRUE(presettest::isDirectory(folder));
}

TEST_F(UserPresetFolder, OpenFolderIgnoresAFolderThatCannotBeMade) {
    OpenerGuard guard;
    setFolderOpenerProgram("/bin/true");
    ASSERT_TRUE(writeFile(inRoot("brenik"), "file"));
    openUserPresetFolder();
    EXPECT_EQ(readFile(inRoot("brenik")), "file");
}
#endif
