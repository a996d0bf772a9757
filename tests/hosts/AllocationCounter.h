#pragma once
// Counts heap allocations made on threads that opted in. The test program replaces the C and C++
// allocators with forwarding versions (AllocationCounter.cpp) and exports them, so a module that is
// loaded with dlopen allocates through them too.

#include <cstdint>

namespace allocation_counter {

// Starts or stops counting for the calling thread only.
void setCountingOnThisThread(bool on);

// Allocations (malloc, calloc, realloc, aligned forms, every operator new) made on counting threads
// since the program started.
uint64_t count();

// RAII form of setCountingOnThisThread.
class ScopedCounting {
public:
    ScopedCounting() { setCountingOnThisThread(true); }
    ~ScopedCounting() { setCountingOnThisThread(false); }
    ScopedCounting(const ScopedCounting&) = delete;
    ScopedCounting& operator=(const ScopedCounting&) = delete;
};

// Allocations that `work` makes on the calling thread, counted while it runs.
template <class Work>
uint64_t allocationsDuring(Work&& work) {
    const uint64_t before = count();
    {
        ScopedCounting counting;
        work();
    }
    return count() - before;
}

} // namespace allocation_counter
