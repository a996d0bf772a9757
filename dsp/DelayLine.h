#pragma once
// Fixed delay over a power-of-two ring with a free-running write position.

#include <cstdint>
#include <cstring>

#include "dsp/HeapBuffer.h"

struct DelayLine {
    // Longest delay whose ring length still fits a 32-bit count.
    static constexpr uint32_t kMaxDelay = 0x7FFFFFFEu;

    HeapBuffer<float> buffer;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;
    uint32_t delay = 0;

    // Sizes the ring for a delay of d samples and clears it. False when memory ran out; the line
    // is then empty and must not be ticked.
    bool reset(uint32_t d) {
        delay = d;
        writeIndex = 0;
        if (d > kMaxDelay) {
            buffer.release();
            mask = 0;
            return false;
        }
        uint32_t length = 16;
        while (length < d + 2u) length <<= 1;
        if (!buffer.resize(length)) {
            mask = 0;
            return false;
        }
        mask = length - 1;
        return true;
    }

    // Write before read: a delay of 0 returns the sample just written.
    float tick(float x) {
        buffer.data[writeIndex & mask] = x;
        const float y = buffer.data[(writeIndex - delay) & mask];
        ++writeIndex;
        return y;
    }

    // n ticks in a row; out may not overlap in. A tick writes before it reads, so of the block's
    // outputs the first min(n, delay) come from the ring and the rest are the block's own inputs,
    // delay samples back; the ring then takes the inputs in order. Each part is a plain copy of
    // at most two runs, where the ring wraps.
    void tickBlock(const float* in, float* out, uint32_t n) {
        const uint32_t fromRing = n < delay ? n : delay;
        copyFromRing(writeIndex - delay, out, fromRing);
        if (n > fromRing) std::memcpy(out + fromRing, in, sizeof(float) * (n - fromRing));
        copyToRing(writeIndex, in, n);
        writeIndex += n;
    }

private:
    void copyFromRing(uint32_t position, float* to, uint32_t count) const {
        const uint32_t start = position & mask;
        const uint32_t first = count < mask + 1u - start ? count : mask + 1u - start;
        std::memcpy(to, buffer.data + start, sizeof(float) * first);
        // Most runs do not wrap; a call for nothing costs as much as a short copy.
        if (count > first) std::memcpy(to + first, buffer.data, sizeof(float) * (count - first));
    }

    // Of more inputs than the ring holds only the last ring-length ones stay, as in tick order.
    void copyToRing(uint32_t position, const float* from, uint32_t count) {
        const uint32_t length = mask + 1u;
        if (count > length) {
            from += count - length;
            position += count - length;
            count = length;
        }
        const uint32_t start = position & mask;
        const uint32_t first = count < mask + 1u - start ? count : mask + 1u - start;
        std::memcpy(buffer.data + start, from, sizeof(float) * first);
        if (count > first) std::memcpy(buffer.data, from + first, sizeof(float) * (count - first));
    }
};
