// POSIX side of the presets platform layer. Paths go to the system as the UTF-8 bytes they are.

#include "presets/PresetPlatform.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char kFolderSuffix[] = "/brenik/QUELLOR VX/Presets";
const char kPresetExtension[] = ".vkpreset";
constexpr size_t kPresetExtensionLength = sizeof(kPresetExtension) - 1;

// The system would read a path only up to its first zero byte, which names another file.
bool usablePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

bool isDirectory(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// UTF-16 units that the bytes [0, end) would convert to: one per sequence, two for four-byte ones.
size_t utf16UnitsBefore(const std::string& text, size_t end) {
    size_t units = 0;
    for (size_t i = 0; i < end; ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0u) != 0x80u) units += (b >= 0xF0u && b <= 0xF7u) ? 2 : 1;
    }
    return units;
}

bool endsWithPresetExtension(const char* name) {
    const size_t length = std::strlen(name);
    if (length < kPresetExtensionLength) return false;
    const char* tail = name + length - kPresetExtensionLength;
    for (size_t i = 0; i < kPresetExtensionLength; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
        if (c != kPresetExtension[i]) return false;
    }
    return true;
}

std::atomic<const char*> gOpenerProgram{nullptr};

// Openers that were started and not yet collected. Each slot holds a pid or 0.
constexpr int kOpenerSlots = 16;
std::atomic<pid_t> gOpeners[kOpenerSlots];

// Collects the openers that have finished, without waiting for the others. Only our own children
// are asked for, by pid, so a host's own SIGCHLD handling and its other children are unaffected.
void collectFinishedOpeners() {
    for (auto& slot : gOpeners) {
        const pid_t pid = slot.load(std::memory_order_relaxed);
        if (pid <= 0) continue;
        const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
        // ECHILD: the host ignores SIGCHLD or reaped it itself; either way it is gone.
        if (result == pid || (result < 0 && errno == ECHILD)) {
            pid_t expected = pid;
            slot.compare_exchange_strong(expected, 0);
        }
    }
}

void rememberOpener(pid_t pid) {
    for (auto& slot : gOpeners) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid)) return;
    }
    // All slots busy: the child is left to the host's end, which costs one process table entry.
}

} // namespace

std::string userPresetFolder() {
    std::string base;
    if (const char* appData = std::getenv("APPDATA")) {
        base = appData;
    } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        base = home;
        base += "/.config";
    } else {
        base = ".";
    }
    return base + kFolderSuffix;
}

bool createDirectoryChain(const std::string& path) {
    if (utf16UnitsBefore(path, path.size()) < 3) return true;
    if (!usablePath(path)) return false;
    size_t units = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size()) {
            const unsigned char b = static_cast<unsigned char>(path[i]);
            const bool separator = b == '/';
            const size_t before = units;
            if ((b & 0xC0u) != 0x80u) units += (b >= 0xF0u && b <= 0xF7u) ? 2 : 1;
            if (!separator || before < 3) continue;
        }
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) == 0) continue;
        // An entry of that name counts as present whatever it is, as on Windows; opening a file
        // below it is what fails then.
        if (errno == EEXIST) continue;
        if (isDirectory(prefix.c_str())) continue;
        return false;
    }
    return true;
}

std::FILE* openFileUtf8(const std::string& path, const char* mode) {
    if (!mode || !usablePath(path)) return nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK;
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': flags |= update ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
    }
    // Non-blocking open so that a pipe without a writer cannot hang us before the type check.
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || statusFlags < 0 ||
        ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) ::close(fd);
    return file;
}

bool flushFileToDisk(std::FILE* file) {
    if (!file || std::fflush(file) != 0) return false;
    if (::fsync(::fileno(file)) == 0) return true;
    // Some file systems cannot sync; the data is still handed to them.
    return errno == EINVAL || errno == ENOTSUP;
}

bool replaceFileUtf8(const std::string& from, const std::string& to) {
    if (!usablePath(from) || !usablePath(to)) return false;
    // rename() would also replace an empty directory or rename a directory; only files take part.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (::lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool deleteFileUtf8(const std::string& path) {
    if (!usablePath(path)) return false;
    return ::unlink(path.c_str()) == 0;
}

std::vector<std::string> listPresetFileNames(const std::string& folder) {
    std::vector<std::string> names;
    if (!usablePath(folder)) return names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!endsWithPresetExtension(entry->d_name)) continue;
        bool directory = false;
        if (entry->d_type == DT_DIR) {
            directory = true;
        } else if (entry->d_type != DT_REG) {
            // Links and unknown types: what they lead to decides; a broken one is listed and
            // then skipped by the reader.
            struct stat st;
            directory = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!directory) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

void openFolderInShell(const std::string& folder) {
    collectFinishedOpeners();
    if (!usablePath(folder)) return;
    const char* program = gOpenerProgram.load(std::memory_order_relaxed);
    if (!program) program = "xdg-open";

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    // The opener gets no terminal output of ours and none of the host's open files beyond 0-2.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return;
    }
    // Hosts block or redirect signals on their threads; the opener starts with plain defaults.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short spawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    spawnFlags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attributes, spawnFlags);

    std::string programCopy = program;
    std::string folderCopy = folder;
    char* argv[] = {&programCopy[0], &folderCopy[0], nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, programCopy.c_str(), &actions, &attributes, argv, environ) == 0 && pid > 0)
        rememberOpener(pid);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    collectFinishedOpeners();
}

uint32_t currentProcessNumber() { return static_cast<uint32_t>(::getpid()); }

void setFolderOpenerProgram(const char* program) { gOpenerProgram.store(program, std::memory_order_relaxed); }

std::u16string utf8ToWide(const std::string& text) {
    std::u16string out;
    if (text.empty()) return out;
    out.reserve(text.size());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80u) {
            out.push_back(char16_t(b));
            ++i;
            continue;
        }
        // Valid range of the second byte for each lead; later bytes are plain continuations.
        size_t need = 0;
        unsigned char low = 0x80u, high = 0xBFu;
        uint32_t code = 0;
        if (b >= 0xC2u && b <= 0xDFu) { need = 1; code = b & 0x1Fu; }
        else if (b >= 0xE0u && b <= 0xEFu) {
            need = 2; code = b & 0x0Fu;
            if (b == 0xE0u) low = 0xA0u;
            if (b == 0xEDu) high = 0x9Fu;
        } else if (b >= 0xF0u && b <= 0xF4u) {
            need = 3; code = b & 0x07u;
            if (b == 0xF0u) low = 0x90u;
            if (b == 0xF4u) high = 0x8Fu;
        }
        ++i;
        if (need == 0) {
            out.push_back(char16_t(0xFFFD));
            continue;
        }
        bool complete = true;
        for (size_t k = 0; k < need; ++k) {
            const unsigned char c = i < size ? static_cast<unsigned char>(text[i]) : 0u;
            const unsigned char lo = k == 0 ? low : 0x80u;
            const unsigned char hi = k == 0 ? high : 0xBFu;
            if (i >= size || c < lo || c > hi) {
                complete = false;
                break;
            }
            code = (code << 6) | (c & 0x3Fu);
            ++i;
        }
        if (!complete) {
            // The bytes read so far form one broken sequence; the offending byte starts anew.
            out.push_back(char16_t(0xFFFD));
            continue;
        }
        if (code >= 0x10000u) {
            code -= 0x10000u;
            out.push_back(char16_t(0xD800u + (code >> 10)));
            out.push_back(char16_t(0xDC00u + (code & 0x3FFu)));
        } else {
            out.push_back(char16_t(code));
        }
    }
    return out;
}

std::string wideToUtf8(const std::u16string& text) {
    std::string out;
    if (text.empty()) return out;
    out.reserve(text.size() * 3);
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800u && code <= 0xDBFFu && i + 1 < size && text[i + 1] >= 0xDC00u && text[i + 1] <= 0xDFFFu) {
            code = 0x10000u + ((code - 0xD800u) << 10) + (uint32_t(text[i + 1]) - 0xDC00u);
            ++i;
        } else if (code >= 0xD800u && code <= 0xDFFFu) {
            code = 0xFFFDu;
        }
        if (code < 0x80u) {
            out.push_back(char(code));
        } else if (code < 0x800u) {
            out.push_back(char(0xC0u | (code >> 6)));
            out.push_back(char(0x80u | (code & 0x3Fu)));
        } else if (code < 0x10000u) {
            out.push_back(char(0xE0u | (code >> 12)));
            out.push_back(char(0x80u | ((code >> 6) & 0x3Fu)));
            out.push_back(char(0x80u | (code & 0x3Fu)));
        } else {
            out.push_back(char(0xF0u | (code >> 18)));
            out.push_back(char(0x80u | ((code >> 12) & 0x3Fu)));
            out.push_back(char(0x80u | ((code >> 6) & 0x3Fu)));
            out.push_back(char(0x80u | (code & 0x3Fu)));
        }
    }
    return out;
}
