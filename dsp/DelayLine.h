#pragma once
// Fixed delay over a power-of-two ring with a free-running write position.

#include <cstdint>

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

    // n ticks in a row; out may not overlap in.
    void tickBlock(const float* in, float* out, uint32_t n) {
        float* ring = buffer.data;
        for (uint32_t i = 0; i < n; ++i) {
            ring[(writeIndex + i) & mask] = in[i];
            out[i] = ring[(writeIndex + i - delay) & mask];
        }
        writeIndex += n;
    }
};
