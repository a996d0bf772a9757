// The true-peak sums on AVX2 with fused multiply-add. This unit alone is compiled for those
// instructions, and it calls no inline function of another header, so that no AVX2 copy of shared
// code can take the place of the baseline one at link time.
#include "dsp/TruePeakDetector.h"

#include <immintrin.h>

// Sixteen outputs per pass, eight per register: each tap of each phase is broadcast once and
// multiplied into both halves, the signal read straight from memory at the tap's offset. Fourteen
// running sums stay in registers through all 64 taps.
void TruePeakDetector::sumBlockAvx2(const TruePeakKernel& k, const float* signal, uint32_t blocks16, float* peaks) noexcept {
    constexpr int kRows = TruePeakKernel::kPhases - 1;
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 infinity = _mm256_set1_ps(__builtin_inff());
    for (uint32_t b = 0; b < blocks16; ++b) {
        const float* s = signal + 16 * b;
        __m256 lo[kRows];
        __m256 hi[kRows];
        for (int p = 0; p < kRows; ++p) {
            lo[p] = _mm256_setzero_ps();
            hi[p] = _mm256_setzero_ps();
        }
        for (int t = 0; t < TruePeakKernel::kTaps; ++t) {
            const __m256 xLo = _mm256_loadu_ps(s + t);
            const __m256 xHi = _mm256_loadu_ps(s + t + 8);
            for (int p = 0; p < kRows; ++p) {
                const __m256 tap = _mm256_broadcast_ss(&k.reversed[p][t]);
                lo[p] = _mm256_fmadd_ps(tap, xLo, lo[p]);
                hi[p] = _mm256_fmadd_ps(tap, xHi, hi[p]);
            }
        }
        // Phase 0 is the sample of age 31 itself.
        __m256 peakLo = _mm256_andnot_ps(signBit, _mm256_loadu_ps(s + kCentre + 1));
        __m256 peakHi = _mm256_andnot_ps(signBit, _mm256_loadu_ps(s + kCentre + 9));
        // Finite minus itself is 0; infinity or NaN give NaN, which stays in the sum.
        __m256 unorderedLo = _mm256_setzero_ps();
        __m256 unorderedHi = _mm256_setzero_ps();
        for (int p = 0; p < kRows; ++p) {
            peakLo = _mm256_max_ps(peakLo, _mm256_andnot_ps(signBit, lo[p]));
            peakHi = _mm256_max_ps(peakHi, _mm256_andnot_ps(signBit, hi[p]));
            unorderedLo = _mm256_add_ps(unorderedLo, _mm256_sub_ps(lo[p], lo[p]));
            unorderedHi = _mm256_add_ps(unorderedHi, _mm256_sub_ps(hi[p], hi[p]));
        }
        // Any sum without a finite value leaves no bound: +infinity, as measure gives.
        const __m256 badLo = _mm256_cmp_ps(unorderedLo, _mm256_setzero_ps(), _CMP_NEQ_UQ);
        const __m256 badHi = _mm256_cmp_ps(unorderedHi, _mm256_setzero_ps(), _CMP_NEQ_UQ);
        _mm256_storeu_ps(peaks + 16 * b, _mm256_blendv_ps(peakLo, infinity, badLo));
        _mm256_storeu_ps(peaks + 16 * b + 8, _mm256_blendv_ps(peakHi, infinity, badHi));
    }
}
