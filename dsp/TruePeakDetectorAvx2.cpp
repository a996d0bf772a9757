// The true-peak sums on AVX2 with fused multiply-add. This unit alone is compiled for those
// instructions, and it calls no inline function of another header, so that no AVX2 copy of shared
// code can take the place of the baseline one at link time.
#include "dsp/TruePeakDetector.h"

#include <immintrin.h>

// Eight outputs per pass, one per lane: the signal is read once per tap at the tap's offset and
// multiplied by that tap of all seven phases, which come spread over the lanes straight from the
// table. Seven running sums stay in registers through all 64 taps.
void TruePeakDetector::sumBlockAvx2(const TruePeakKernel& k, const float* signal, uint32_t blocks8, float* peaks) noexcept {
    constexpr int kRows = TruePeakKernel::kPhases - 1;
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    for (uint32_t b = 0; b < blocks8; ++b) {
        const float* s = signal + 8 * b;
        __m256 sums[kRows];
        for (__m256& sum : sums) sum = _mm256_setzero_ps();
#pragma GCC unroll 64
        for (int t = 0; t < TruePeakKernel::kTaps; ++t) {
            const __m256 x = _mm256_loadu_ps(s + t);
            for (int p = 0; p < kRows; ++p) sums[p] = _mm256_fmadd_ps(_mm256_loadu_ps(k.spread[t][p]), x, sums[p]);
        }
        // Phase 0 is the sample of age 31 itself.
        __m256 peak = _mm256_andnot_ps(signBit, _mm256_loadu_ps(s + kCentre + 1));
        // Finite minus itself is 0; infinity or NaN give NaN, which stays in the sum.
        __m256 unordered = _mm256_setzero_ps();
        for (const __m256& sum : sums) {
            peak = _mm256_max_ps(peak, _mm256_andnot_ps(signBit, sum));
            unordered = _mm256_add_ps(unordered, _mm256_sub_ps(sum, sum));
        }
        // Any sum without a finite value leaves no bound: +infinity, as measure gives.
        const __m256 bad = _mm256_cmp_ps(unordered, _mm256_setzero_ps(), _CMP_NEQ_UQ);
        _mm256_storeu_ps(peaks + 8 * b, _mm256_blendv_ps(peak, _mm256_set1_ps(__builtin_inff()), bad));
    }
}
