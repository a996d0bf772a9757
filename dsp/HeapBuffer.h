#pragma once
// Fixed-size storage for the engine's rings. It never throws: when memory runs out, resize reports
// false and the buffer is left empty, so the engine can fall back to a safe silent state instead
// of ending the host.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Test hook: when positive, the allocation that brings the count to zero fails (1 = the next one).
// Zero or negative means allocations are never failed on purpose.
inline std::atomic<int32_t> gHeapBufferFailAfter{0};

template <typename T>
class HeapBuffer {
public:
    T* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;

    HeapBuffer() = default;
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    ~HeapBuffer() { release(); }

    // Holds n zeroed entries afterwards. Storage is kept when n fits it; otherwise the old block is
    // released before a new one is requested, so a failed resize leaves nothing behind.
    bool resize(uint32_t n) {
        if (n <= capacity && data != nullptr) {
            size = n;
            if (n > 0) std::memset(static_cast<void*>(data), 0, sizeof(T) * n);
            return true;
        }
        release();
        if (n == 0) return true;
        if (shouldFailOnPurpose()) return false;
        void* block = std::calloc(n, sizeof(T));
        if (block == nullptr) return false;
        data = static_cast<T*>(block);
        size = n;
        capacity = n;
        return true;
    }

    void release() {
        std::free(static_cast<void*>(data));
        data = nullptr;
        size = 0;
        capacity = 0;
    }

    void fill(T value) {
        for (uint32_t i = 0; i < size; ++i) data[i] = value;
    }

private:
    static bool shouldFailOnPurpose() {
        int32_t left = gHeapBufferFailAfter.load(std::memory_order_relaxed);
        if (left <= 0) return false;
        gHeapBufferFailAfter.store(left - 1, std::memory_order_relaxed);
        return left == 1;
    }
};
