#pragma once
// Inter-sample peak estimate of one channel by 8-phase polyphase interpolation.
//
// Each tick pushes one sample and returns the largest magnitude among the sample of 31 ticks ago
// and seven interpolated points between it and the sample of 30 ticks ago, so the estimate lags
// the input by 31 samples; callers delay the signal they limit to match.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dsp/SimdPath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The interpolation table: phase p (0..7) estimates the signal p/8 of a sample after the centre
// tap, taps indexed by the age of the sample they weigh. Every phase sums to 1.
struct TruePeakKernel {
    static constexpr int kPhases = 8;
    static constexpr int kTaps = 64;
    // As designed; the sums read the copies below.
    alignas(16) float taps[kPhases][kTaps];
    // Phases 1 to 7 again, the rows that measure multiplies (phase 0 is the sample itself).
    // 16 bytes: aligned SSE loads of whole rows, and no more than a Win64 stack keeps.
    alignas(16) float rows[kPhases - 1][kTaps];
    // The same rows oldest tap first, each tap spread over eight lanes: the wide block sums
    // multiply by them straight from memory, sliding along the signal in time order.
    alignas(32) float spread[kTaps][kPhases - 1][8];
};

struct TruePeakDetector {
    // Four floats in one SSE register (the x86-64 baseline); may alias the float tables.
    typedef float Lanes __attribute__((vector_size(16), __may_alias__));

    static constexpr int32_t kLength = TruePeakKernel::kTaps;
    static constexpr int32_t kCentre = 31;

    // The last 64 inputs stored twice, so that history[index] .. history[index + 63] always holds
    // the inputs of 0 .. 63 ticks ago in one contiguous run and the sums need no wrap test.
    float history[2 * kLength];
    int32_t index;

    void reset() noexcept {
        for (float& h : history) h = 0.0f;
        index = 0;
    }

    // Linear, never negative. A NaN anywhere in the window leaves no finite bound on the peak, so
    // the answer is +infinity until it has left the window (64 ticks later).
    float measure(float x) noexcept {
        const TruePeakKernel& k = kernel();
        index = (index + kLength - 1) & (kLength - 1);
        history[index] = x;
        history[index + kLength] = x;
        const float* window = history + index;

        // Four taps at a time: one load of four inputs serves all seven rows, each row keeps its own
        // four-lane partial sum, and the lanes are added once at the end. Fixed trip counts and
        // no reassociation left to the compiler, so this is plain SSE2 without fast-math.
        constexpr int kRows = TruePeakKernel::kPhases - 1;
        constexpr int kChunks = kLength / 4;
        const Lanes* rows = reinterpret_cast<const Lanes*>(&k.rows[0][0]);
        Lanes acc[kRows] = {};
        for (int j = 0; j < kChunks; ++j) {
            Lanes h;
            std::memcpy(&h, window + 4 * j, sizeof h);
            for (int p = 0; p < kRows; ++p) acc[p] += rows[p * kChunks + j] * h;
        }
        const float centre = std::fabs(window[kCentre]);
#if defined(__SSE2__)
        // Four rows' lane sums at once: a transpose turns lane i of every row into one register, so
        // (l0 + l1) + (l2 + l3) is the same addition per row, done for four rows by three adds.
        const __m128 s0 = laneSums(acc[0], acc[1], acc[2], acc[3]);
        const __m128 s1 = laneSums(acc[4], acc[5], acc[6], acc[6]);
        // Finite minus itself is 0; infinity or NaN give NaN, which compares unequal to 0.
        const __m128 unordered = _mm_add_ps(_mm_sub_ps(s0, s0), _mm_sub_ps(s1, s1));
        if (_mm_movemask_ps(_mm_cmpneq_ps(unordered, _mm_setzero_ps())) != 0)
            return std::numeric_limits<float>::infinity();
        // All finite from here on, so the largest magnitude does not depend on the order of the
        // comparisons.
        const __m128 signBit = _mm_set1_ps(-0.0f);
        __m128 m = _mm_max_ps(_mm_andnot_ps(signBit, s0), _mm_andnot_ps(signBit, s1));
        m = _mm_max_ps(m, _mm_movehl_ps(m, m));
        m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
        m = _mm_max_ss(m, _mm_set_ss(centre));
        return _mm_cvtss_f32(m);
#else
        float peak = centre;
        float unordered = peak - peak;
        for (int p = 0; p < kRows; ++p) {
            const float a = std::fabs((acc[p][0] + acc[p][1]) + (acc[p][2] + acc[p][3]));
            peak = a > peak ? a : peak;
            // Non-zero only without a number: an infinity met a zero tap or its own opposite.
            unordered += a - a;
        }
        return unordered == 0.0f ? peak : std::numeric_limits<float>::infinity();
#endif
    }

    // Largest count measureBlock takes at once: one control block of the engine.
    static constexpr uint32_t kMaxBlock = 32;

    // measure for n (at most kMaxBlock) samples in a row, the estimates into peaks; leaves the
    // detector as n calls of measure would. The baseline path is measure itself; the wider path
    // sums the same products in another order and with fused multiply-adds, so its estimates may
    // differ from measure's by float rounding.
    void measureBlock(const float* x, uint32_t n, float* peaks, SimdPath path) noexcept;

    // Built on first use and shared by every detector in the module. The language guarantees
    // that a function-local static is initialised exactly once even when several audio threads
    // arrive together; the others wait for it, and nobody reads a half-built table.
    static const TruePeakKernel& kernel() noexcept {
        static const TruePeakKernel table = buildKernel();
        return table;
    }

    // How many times the table has been built in this module: one once anything has measured.
    // Read it only while no thread can be in its first measure.
    static uint32_t kernelBuildCount() noexcept { return buildCounter(); }

private:
    // Estimates for outputs 0 .. 8 x blocks8 - 1 of a signal laid out in time order, where output
    // i is the estimate once signal[63 + i] has arrived. Compiled for AVX2 and FMA in a unit of its
    // own; called only when the processor has them.
    static void sumBlockAvx2(const TruePeakKernel& k, const float* signal, uint32_t blocks8, float* peaks) noexcept;

#if defined(__SSE2__)
    // Lane i of the result is (r[0] + r[1]) + (r[2] + r[3]) of row i.
    static __m128 laneSums(__m128 a, __m128 b, __m128 c, __m128 d) noexcept {
        const __m128 abLow = _mm_unpacklo_ps(a, b);
        const __m128 abHigh = _mm_unpackhi_ps(a, b);
        const __m128 cdLow = _mm_unpacklo_ps(c, d);
        const __m128 cdHigh = _mm_unpackhi_ps(c, d);
        const __m128 lane0 = _mm_movelh_ps(abLow, cdLow);
        const __m128 lane1 = _mm_movehl_ps(cdLow, abLow);
        const __m128 lane2 = _mm_movelh_ps(abHigh, cdHigh);
        const __m128 lane3 = _mm_movehl_ps(cdHigh, abHigh);
        return _mm_add_ps(_mm_add_ps(lane0, lane1), _mm_add_ps(lane2, lane3));
    }
#endif

    // Modified Bessel function of the first kind, order 0, by its power series (30 terms).
    static double besselI0(double z) noexcept {
        double term = 1.0;
        double sum = term;
        for (int m = 1; m < 30; ++m) {
            const double f = z / (2.0 * static_cast<double>(m));
            term = term * (f * f);
            sum += term;
        }
        return sum;
    }

    // Kaiser-windowed (beta 7) sinc over 65 samples' span, each phase normalised to unit DC gain
    // so that a constant reads as itself at every phase.
    static TruePeakKernel buildKernel() noexcept {
        TruePeakKernel table;
        const double i0Beta = besselI0(7.0);
        for (int p = 0; p < TruePeakKernel::kPhases; ++p) {
            float* taps = table.taps[p];
            for (int j = 0; j < TruePeakKernel::kTaps; ++j) {
                const double x = static_cast<double>(j - kCentre) + static_cast<double>(p) * 0.125;
                const double t = x * 0.03076923076923077;
                double sinc;
                if (std::fabs(x) < 1e-9) {
                    sinc = 1.0;
                } else if (std::fabs(t) < 1.0) {
                    sinc = std::sin(x * 3.141592653589793) * 0.3183098861837907 / x;
                } else {
                    taps[j] = 0.0f;
                    continue;
                }
                const double w = besselI0(7.0 * std::sqrt(1.0 - t * t)) / i0Beta;
                taps[j] = static_cast<float>(w * sinc);
            }
            double sum = 0.0;
            for (int j = 0; j < TruePeakKernel::kTaps; ++j) sum += static_cast<double>(taps[j]);
            const double scale = 1.0 / sum;
            for (int j = 0; j < TruePeakKernel::kTaps; ++j)
                taps[j] = static_cast<float>(static_cast<double>(taps[j]) * scale);
        }
        for (int p = 1; p < TruePeakKernel::kPhases; ++p) {
            for (int j = 0; j < TruePeakKernel::kTaps; ++j) {
                table.rows[p - 1][j] = table.taps[p][j];
                for (float& lane : table.spread[TruePeakKernel::kTaps - 1 - j][p - 1]) lane = table.taps[p][j];
            }
        }
        buildCounter() += 1;
        return table;
    }

    // Only ever written inside the guarded build above, so a plain counter suffices.
    static uint32_t& buildCounter() noexcept {
        static uint32_t count = 0;
        return count;
    }
};
