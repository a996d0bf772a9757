#pragma once
// Everything written to standard output and standard error while a capture runs. The two file
// descriptors themselves point at a temporary file meanwhile, so a module's writes are caught
// whichever call made them. On Windows the C runtime keeps the same descriptor table for the
// program and the modules it loads.

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

class TerminalCapture {
public:
    TerminalCapture() {
        std::fflush(stdout);
        std::fflush(stderr);
        file = std::tmpfile();
        if (file == nullptr)
            return;
        savedOut = dup(1);
        savedErr = dup(2);
        if (savedOut < 0 || savedErr < 0 || dup2(fileno(file), 1) < 0 || dup2(fileno(file), 2) < 0) {
            restore();
            return;
        }
        capturing = true;
    }
    ~TerminalCapture() {
        finish();
        if (file != nullptr)
            std::fclose(file);
    }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

    bool started() const { return capturing || finished; }

    // Ends the capture (the first call) and returns what was written during it.
    const std::string& finish() {
        if (!capturing)
            return text;
        std::fflush(stdout);
        std::fflush(stderr);
        restore();
        capturing = false;
        finished = true;
        std::rewind(file);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        return text;
    }

private:
    void restore() {
        if (savedOut >= 0) {
            dup2(savedOut, 1);
            close(savedOut);
        }
        if (savedErr >= 0) {
            dup2(savedErr, 2);
            close(savedErr);
        }
        savedOut = savedErr = -1;
    }

    std::FILE* file = nullptr;
    int savedOut = -1;
    int savedErr = -1;
    bool capturing = false;
    bool finished = false;
    std::string text;
};
