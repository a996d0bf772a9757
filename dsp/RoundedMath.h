#pragma once
// The hyperbolic tangent and the base-10 logarithm of floats, worked out in double precision and
// rounded once to single precision. The error before that rounding is below 1e-13 relative, so the
// result is the correctly rounded value except where the exact one lies within that distance of a
// midpoint between two floats.
//
// The engine needs these for every clipped sample and every gain reduction. The C library's float
// functions are one call per value, with branches on the argument, and differ between platforms;
// these are the same few operations for every argument, four lanes at a time, and give the same
// numbers wherever they are built without contraction into fused multiply-adds (the engine's
// units are built so). A value alone goes through lane 0 of the same code, so a single call and a
// block give identical results.

#include <cstdint>
#include <cstring>

namespace rounded_math {

typedef float Floats __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));
typedef double Doubles __attribute__((vector_size(32)));
typedef int64_t Longs __attribute__((vector_size(32)));

constexpr int kLanes = 4;

// The bits of a float vector or a scalar as another type of the same size.
template <typename To, typename From>
inline To bitsAs(From v) noexcept {
    static_assert(sizeof(To) == sizeof(From), "same size");
    To out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

// tanh of four floats. Above 9.5 in magnitude every float result is +-1 (1 - tanh(9.5) is below
// half a step of the floats under 1), so the argument is held there and the exponential never
// overflows; a NaN stays NaN.
inline Floats tanhLanes(Floats y) noexcept {
    const Ints signBit = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const Ints yBits = bitsAs<Ints>(y);
    Floats magnitude = bitsAs<Floats>(yBits & ~signBit);
    magnitude = magnitude > 9.5f ? 9.5f : magnitude;
    const Doubles a = __builtin_convertvector(magnitude, Doubles);

    // e^(2a) - 1 without cancellation: 2a = k ln 2 + r with |r| <= ln 2 / 2, and
    // e^(2a) - 1 = 2^k (e^r - 1) + (2^k - 1), where the first product is exact.
    const Doubles x = a + a;
    const double kRound = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
    const Doubles shifted = x * 1.4426950408889634 + kRound;
    const Doubles k = shifted - kRound;
    // ln 2 in two parts; the first has enough trailing zero bits that k times it is exact.
    const Doubles r = (x - k * 0.6931471803691238) - k * 1.9082149292705877e-10;
    // e^r - 1 by its Taylor series to r^12 / 12!: the remainder is below 2e-14 of the result. The
    // terms are summed in pairs and pairs of pairs (Estrin), which keeps the chain of dependent
    // steps short.
    const Doubles r2 = r * r;
    const Doubles r4 = r2 * r2;
    const Doubles r8 = r4 * r4;
    const Doubles t0 = r * 0.5 + 1.0;
    const Doubles t1 = r * (1.0 / 24.0) + (1.0 / 6.0);
    const Doubles t2 = r * (1.0 / 720.0) + (1.0 / 120.0);
    const Doubles t3 = r * (1.0 / 40320.0) + (1.0 / 5040.0);
    const Doubles t4 = r * (1.0 / 3628800.0) + (1.0 / 362880.0);
    const Doubles t5 = r * (1.0 / 479001600.0) + (1.0 / 39916800.0);
    const Doubles u0 = t1 * r2 + t0;
    const Doubles u1 = t3 * r2 + t2;
    const Doubles u2 = t5 * r2 + t4;
    const Doubles p = ((u1 * r4 + u0) + (u2 * r8)) * r;
    // (Whole 32-byte vectors are copied in place rather than passed to a function: without AVX
    // their passing convention differs between compilers.)
    Longs kBits;
    std::memcpy(&kBits, &shifted, sizeof kBits);
    kBits = ((kBits - bitsAs<int64_t>(kRound)) + 1023) << 52;
    Doubles scale;
    std::memcpy(&scale, &kBits, sizeof scale);
    const Doubles expm1 = scale * p + (scale - 1.0);
    const Doubles t = expm1 / (expm1 + 2.0);

    const Ints tBits = bitsAs<Ints>(__builtin_convertvector(t, Floats));
    return bitsAs<Floats>(tBits | (yBits & signBit));
}

// log10 of four positive normal floats (their smallest is about 1.2e-38).
inline Floats log10Lanes(Floats v) noexcept {
    // v = m x 2^e with m in [sqrt(1/2), sqrt(2)], both exact.
    const Ints bits = bitsAs<Ints>(v);
    Ints e = ((bits >> 23) & 0xFF) - 127;
    Floats m = bitsAs<Floats>((bits & 0x007FFFFF) | 0x3F800000);
    const Ints high = m > 1.4142135f;
    m = high ? m * 0.5f : m;
    e = e - high; // a true compare is -1 in every bit
    // ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.172, by its series to s^15 / 15.
    const Doubles f = __builtin_convertvector(m, Doubles) - 1.0;
    const Doubles s = f / (f + 2.0);
    const Doubles z = s * s;
    const Doubles z2 = z * z;
    const Doubles t0 = z * (1.0 / 3.0) + 1.0;
    const Doubles t1 = z * (1.0 / 7.0) + (1.0 / 5.0);
    const Doubles t2 = z * (1.0 / 11.0) + (1.0 / 9.0);
    const Doubles t3 = z * (1.0 / 15.0) + (1.0 / 13.0);
    const Doubles q = (t1 * z2 + t0) + (t3 * z2 + t2) * (z2 * z2);
    const Doubles lnM = (s + s) * q;
    const Doubles ln = __builtin_convertvector(e, Doubles) * 0.6931471805599453 + lnM;
    return __builtin_convertvector(ln * 0.4342944819032518, Floats);
}

} // namespace rounded_math

inline float tanhRounded(float y) noexcept {
    return rounded_math::tanhLanes(rounded_math::Floats{y, 0.0f, 0.0f, 0.0f})[0];
}

// Positive normal v only.
inline float log10Rounded(float v) noexcept {
    return rounded_math::log10Lanes(rounded_math::Floats{v, 1.0f, 1.0f, 1.0f})[0];
}

// out[i] = tanhRounded(in[i]) for i < n; in and out may be the same array. Four arguments all at
// or beyond the held 9.5 in magnitude give +-1 without the exponential (a clipper driven far into
// its shoulder meets that at most samples).
inline void tanhRoundedBlock(const float* in, uint32_t n, float* out) noexcept {
    using namespace rounded_math;
    const Ints signBit = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const Ints one = {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000};
    uint32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Floats v;
        std::memcpy(&v, in + i, sizeof v);
        const Ints bits = bitsAs<Ints>(v);
        const Ints held = bitsAs<Floats>(bits & ~signBit) >= 9.5f;
        if ((held[0] & held[1] & held[2] & held[3]) != 0)
            v = bitsAs<Floats>(one | (bits & signBit));
        else
            v = tanhLanes(v);
        std::memcpy(out + i, &v, sizeof v);
    }
    for (; i < n; ++i) out[i] = tanhRounded(in[i]);
}

// out[i] = log10Rounded(in[i]) for i < n; in and out may be the same array.
inline void log10RoundedBlock(const float* in, uint32_t n, float* out) noexcept {
    using namespace rounded_math;
    uint32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Floats v;
        std::memcpy(&v, in + i, sizeof v);
        v = log10Lanes(v);
        std::memcpy(out + i, &v, sizeof v);
    }
    for (; i < n; ++i) out[i] = log10Rounded(in[i]);
}
