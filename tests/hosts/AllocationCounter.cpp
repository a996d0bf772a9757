// Forwarding replacements of the C and C++ allocators. The executable exports them (ENABLE_EXPORTS),
// so the dynamic linker binds a loaded module's malloc and operator new to these rather than to
// glibc's and libstdc++'s. Each one counts when the calling thread asked for it and then hands the
// work to glibc's own allocator.

#include "tests/hosts/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// A sanitizer brings its own allocator, which the replacements below would bypass (and with it the
// sanitizer's view of the heap). There the sanitizer tells us about every allocation through its
// hook instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLOR_COUNT_THROUGH_SANITIZER 1
#else
#define QUELLOR_COUNT_THROUGH_SANITIZER 0
#endif

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

// Plain static TLS in the executable: reading it never allocates.
thread_local bool tCounting = false;
std::atomic<uint64_t> gCount{0};

inline void noteAllocation() {
    if (tCounting)
        gCount.fetch_add(1, std::memory_order_relaxed);
}

#if !QUELLOR_COUNT_THROUGH_SANITIZER
inline bool isPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

void* allocateOrAbort(size_t size) {
    noteAllocation();
    void* p = __libc_malloc(size == 0 ? 1 : size);
    // This program throws nothing: running out of memory in a test host is fatal.
    if (p == nullptr)
        std::abort();
    return p;
}

void* allocateAlignedOrAbort(size_t size, size_t alignment) {
    noteAllocation();
    void* p = __libc_memalign(alignment, size == 0 ? 1 : size);
    if (p == nullptr)
        std::abort();
    return p;
}
#endif

} // namespace

namespace allocation_counter {

void setCountingOnThisThread(bool on) { tCounting = on; }

uint64_t count() { return gCount.load(std::memory_order_relaxed); }

} // namespace allocation_counter

#if QUELLOR_COUNT_THROUGH_SANITIZER

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

struct SanitizerHooks {
    SanitizerHooks() {
        __sanitizer_install_malloc_and_free_hooks([](const volatile void*, size_t) { noteAllocation(); },
                                                  [](const volatile void*) {});
    }
};

const SanitizerHooks sSanitizerHooks;

} // namespace

#else

extern "C" {

void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}

void free(void* pointer) { __libc_free(pointer); }

void* memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

} // extern "C"

void* operator new(size_t size) { return allocateOrAbort(size); }
void* operator new[](size_t size) { return allocateOrAbort(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateAlignedOrAbort(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateAlignedOrAbort(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    noteAllocation();
    return __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    noteAllocation();
    return __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
}

void operator delete(void* pointer) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, size_t, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    __libc_free(pointer);
}

#endif
