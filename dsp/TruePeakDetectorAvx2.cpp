// The true-peak sums on AVX2 with fused multiply-add. This unit alone is compiled for those
// instructions, and it calls no inline function of another header (its own helpers have internal
// linkage), so that no AVX2 copy of shared code can take the place of the baseline one at link
// time.
#include "dsp/TruePeakDetector.h"

#include <immintrin.h>

namespace {

// Rows first to first + count - 1 for the outputs of lanes x halves of 8: the signal is read once
// per tap and half at the tap's offset, each tap's spread row is read once and multiplied into
// every half. A pass over fewer rows keeps all its sums, the signal and the row in registers, so
// that the loads (half of them split across cache lines, as the signal slides by one float a tap)
// stay below the multiply-adds, which set the pace. Each lane sums its taps in order, whatever the
// grouping. Unrolled further, the compiler loads ahead for many taps and spills sums to the stack.
template <int kFirst, int kCount, int kHalves>
inline void sumRows(const TruePeakKernel& k, const float* s, __m256 (&sums)[kHalves][kCount]) noexcept {
    for (auto& half : sums)
        for (__m256& sum : half) sum = _mm256_setzero_ps();
#pragma GCC unroll 4
    for (int t = 0; t < TruePeakKernel::kTaps; ++t) {
        __m256 x[kHalves];
        for (int h = 0; h < kHalves; ++h) x[h] = _mm256_loadu_ps(s + 8 * h + t);
        for (int p = 0; p < kCount; ++p) {
            const __m256 row = _mm256_load_ps(k.spread[t][kFirst + p]);
            for (int h = 0; h < kHalves; ++h) sums[h][p] = _mm256_fmadd_ps(row, x[h], sums[h][p]);
        }
    }
}

// The largest magnitude so far, and the NaN test: finite minus itself is 0, while infinity or NaN
// give NaN, which stays in the running sum.
struct PeakSoFar {
    __m256 peak;
    __m256 unordered;

    // Starts from phase 0, the sample of age 31 itself.
    explicit PeakSoFar(const float* s) noexcept
        : peak(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_loadu_ps(s + TruePeakDetector::kCentre + 1))),
          unordered(_mm256_setzero_ps()) {}

    template <int kCount>
    void take(const __m256 (&sums)[kCount]) noexcept {
        const __m256 signBit = _mm256_set1_ps(-0.0f);
        for (const __m256& sum : sums) {
            peak = _mm256_max_ps(peak, _mm256_andnot_ps(signBit, sum));
            unordered = _mm256_add_ps(unordered, _mm256_sub_ps(sum, sum));
        }
    }

    // A window with any sum lacking a finite value has no bound: +infinity, as measure gives.
    void store(float* peaks) const noexcept {
        const __m256 bad = _mm256_cmp_ps(unordered, _mm256_setzero_ps(), _CMP_NEQ_UQ);
        _mm256_storeu_ps(peaks, _mm256_blendv_ps(peak, _mm256_set1_ps(__builtin_inff()), bad));
    }
};

} // namespace

// Sixteen outputs per pass where they are there, in two groups of rows; a last group of eight
// takes all seven rows at once.
void TruePeakDetector::sumBlockAvx2(const TruePeakKernel& k, const float* signal, uint32_t blocks8, float* peaks) noexcept {
    uint32_t b = 0;
    for (; b + 2 <= blocks8; b += 2) {
        const float* s = signal + 8 * b;
        PeakSoFar first(s), second(s + 8);
        {
            __m256 sums[2][4];
            sumRows<0, 4, 2>(k, s, sums);
            first.take(sums[0]);
            second.take(sums[1]);
        }
        {
            __m256 sums[2][3];
            sumRows<4, 3, 2>(k, s, sums);
            first.take(sums[0]);
            second.take(sums[1]);
        }
        first.store(peaks + 8 * b);
        second.store(peaks + 8 * b + 8);
    }
    for (; b < blocks8; ++b) {
        const float* s = signal + 8 * b;
        PeakSoFar only(s);
        __m256 sums[1][TruePeakKernel::kPhases - 1];
        sumRows<0, TruePeakKernel::kPhases - 1, 1>(k, s, sums);
        only.take(sums[0]);
        only.store(peaks + 8 * b);
    }
}
