#pragma once
// Short runs of floats (a control block at most): the largest magnitude and the smallest value,
// whether all are one value, and filling a run with one, four lanes at a time, for the meters'
// maxima and minima and the rest checks. Plain unaligned four-lane loops: the compiler's own
// vector form of such a loop first steps one float at a time up to an aligned address, which on
// short runs costs more than the loop itself.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace float_run {
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t Bits __attribute__((vector_size(16)));
} // namespace float_run

// Over start and v[0 .. n); start is not negative and no v is NaN. Magnitudes have no sign, so
// the order of the comparisons cannot change the result, and four running maxima go side by side.
inline float largestMagnitude(float start, const float* v, uint32_t n) noexcept {
    using float_run::Bits;
    using float_run::Lanes;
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
    using float_run::Lanes;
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

// True when every one of v[0 .. n) equals value (a NaN equals nothing).
inline bool allEqualTo(const float* v, uint32_t n, float value) noexcept {
    using float_run::Bits;
    using float_run::Lanes;
    const Lanes target = {value, value, value, value};
    Bits others = {0, 0, 0, 0};
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes a;
        std::memcpy(&a, v + i, sizeof a);
        others |= a != target;
    }
    int32_t any = others[0] | others[1] | others[2] | others[3];
    for (; i < n; ++i) any |= v[i] != value;
    return any == 0;
}

// v[0 .. n) = value.
inline void fillRun(float* v, uint32_t n, float value) noexcept {
    using float_run::Lanes;
    const Lanes four = {value, value, value, value};
    uint32_t i = 0;
    // Sixteen at a time first (a control block is two such groups), with no loop inside.
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 16; k += 4) std::memcpy(v + i + k, &four, sizeof four);
    for (; i + 4 <= n; i += 4) std::memcpy(v + i, &four, sizeof four);
    for (; i < n; ++i) v[i] = value;
}
