#pragma once
// A saved state, read whole from the host's stream before the framework parses it. The framework's
// parsers go wrong when a read returns fewer bytes than asked (both formats allow that): a string
// that ends exactly at the end of a short read is mistaken for one that goes on, and values are
// dropped without a word. Handed over from memory, every read but the last is full.
//
// Bounded, so that a broken or hostile stream cannot take the host's memory; never throws.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct StateBytes {
    // Our own states are a few kilobytes; 16 MiB leaves room for any preset name a host keeps.
    static constexpr size_t kMaxSize = size_t(16) << 20;

    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    StateBytes() = default;
    StateBytes(const StateBytes&) = delete;
    StateBytes& operator=(const StateBytes&) = delete;
    ~StateBytes() { std::free(data); }

    // Calls read(destination, room) until it returns 0 (the end). False when it reports an error
    // (a negative count), a count larger than asked, more than kMaxSize bytes, or memory ran out.
    template <typename Read>
    bool readAll(Read read) {
        for (;;) {
            if (size == capacity && !grow())
                return false;
            const size_t room = capacity - size;
            const int64_t got = read(data + size, room);
            if (got == 0)
                return true;
            if (got < 0 || uint64_t(got) > room)
                return false;
            size += size_t(got);
            if (size > kMaxSize)
                return false;
        }
    }

    bool contains(char c) const { return size > 0 && std::memchr(data, c, size) != nullptr; }

    bool append(char c) {
        if (size == capacity && !grow())
            return false;
        data[size++] = c;
        return true;
    }

    // Copies up to `want` bytes from `position` on and advances it: a full read unless the end is near.
    size_t copyOut(size_t& position, void* to, size_t want) const {
        const size_t left = position < size ? size - position : 0;
        const size_t n = want < left ? want : left;
        if (n > 0)
            std::memcpy(to, data + position, n);
        position += n;
        return n;
    }

private:
    bool grow() {
        // One byte past the bound lets readAll see that a stream is too long.
        if (capacity > kMaxSize)
            return false;
        size_t next = capacity == 0 ? 4096 : capacity * 2;
        if (next > kMaxSize + 1)
            next = kMaxSize + 1;
        void* block = std::realloc(data, next);
        if (block == nullptr)
            return false;
        data = static_cast<char*>(block);
        capacity = next;
        return true;
    }
};
