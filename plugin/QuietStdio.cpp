// The framework reports its own inner faults on the terminal, from inside host calls and even from
// the audio thread, where a write to a terminal takes a lock and makes a system call. A plug-in
// must stay silent, so the module is linked with --wrap for the C library's output functions
// (see cmake/Modules.cmake): inside the module, everything written to standard output or standard
// error is dropped, and writes to other files (the preset files) go through untouched. The host's
// own calls of these functions are not affected.
//
// With mingw-w64 every formatted print of the framework's goes through the runtime's own
// __mingw_vfprintf (its printf family is inline), so that one name is wrapped there; with glibc the
// compiler may also turn a print into fputc, fputs or fwrite, so those are wrapped too.

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace {

bool toTerminal(FILE* stream) { return stream == stdout || stream == stderr; }

} // namespace

extern "C" {

#if defined(__MINGW32__)

int __real___mingw_vfprintf(FILE* stream, const char* format, va_list args);

int __wrap___mingw_vfprintf(FILE* stream, const char* format, va_list args) {
    return toTerminal(stream) ? 0 : __real___mingw_vfprintf(stream, format, args);
}

#else

int __real_vfprintf(FILE* stream, const char* format, va_list args);
int __real_fputc(int c, FILE* stream);
int __real_putc(int c, FILE* stream);
int __real_fputs(const char* text, FILE* stream);
size_t __real_fwrite(const void* data, size_t size, size_t count, FILE* stream);

int __wrap_printf(const char*, ...) { return 0; }
int __wrap_vprintf(const char*, va_list) { return 0; }
int __wrap_puts(const char*) { return 0; }
int __wrap_putchar(int c) { return static_cast<unsigned char>(c); }
void __wrap_perror(const char*) {}

int __wrap_vfprintf(FILE* stream, const char* format, va_list args) {
    return toTerminal(stream) ? 0 : __real_vfprintf(stream, format, args);
}

int __wrap_fprintf(FILE* stream, const char* format, ...) {
    if (toTerminal(stream))
        return 0;
    va_list args;
    va_start(args, format);
    const int written = __real_vfprintf(stream, format, args);
    va_end(args);
    return written;
}

int __wrap_fputc(int c, FILE* stream) {
    return toTerminal(stream) ? static_cast<unsigned char>(c) : __real_fputc(c, stream);
}

int __wrap_putc(int c, FILE* stream) {
    return toTerminal(stream) ? static_cast<unsigned char>(c) : __real_putc(c, stream);
}

int __wrap_fputs(const char* text, FILE* stream) { return toTerminal(stream) ? 0 : __real_fputs(text, stream); }

size_t __wrap_fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    return toTerminal(stream) ? count : __real_fwrite(data, size, count, stream);
}

#endif

} // extern "C"
