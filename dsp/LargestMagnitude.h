#pragma once
// The largest magnitude in a run of floats, four lanes at a time, for the meters' maxima.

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
