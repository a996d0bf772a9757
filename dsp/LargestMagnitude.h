#pragma once
// The largest magnitude and the smallest value in a run of floats, four lanes at a time, for the
// meters' maxima and minima.

#include <cmath>
#include <cstdint>
#include <cstring>

// Over start and v[0 .. n); start is not negative and no v is NaN. Magnitudes have no sign, so
// the order of the comparisons cannot change the result, and four running maxima go side by side.
inline float largestMagnitude(float start, const float* v, uint32_t n) noexcept {
    typedef float Lanes __attribute__((vector_size(16)));
    typedef int32_t Bits __attribute__((vector_size(16)));
    const Bits magnitudeBits = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    Lanes m = {start, start, start, start};
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Bits bits;
        std::memcpy(&bits, v + i, sizeof bits);
        const Lanes a = reinterpret_cast<Lanes>(bits & magnitudeBits);
        m = a > m ? a : m;
    }
    float largest = m[0];
    for (int k = 1; k < 4; ++k) largest = m[k] > largest ? m[k] : largest;
    for (; i < n; ++i) {
        const float a = std::fabs(v[i]);
        largest = a > largest ? a : largest;
    }
    return largest;
}

// The smallest of start and v[0 .. n); no value is NaN, and -0 and +0 are not both among them (the
// gains this serves are positive), so the order of the comparisons cannot change the result.
inline float smallestValue(float start, const float* v, uint32_t n) noexcept {
    typedef float Lanes __attribute__((vector_size(16)));
    Lanes m = {start, start, start, start};
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes a;
        std::memcpy(&a, v + i, sizeof a);
        m = a < m ? a : m;
    }
    float smallest = m[0];
    for (int k = 1; k < 4; ++k) smallest = m[k] < smallest ? m[k] : smallest;
    for (; i < n; ++i) smallest = v[i] < smallest ? v[i] : smallest;
    return smallest;
}
