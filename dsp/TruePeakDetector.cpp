#include "dsp/TruePeakDetector.h"

void TruePeakDetector::measureBlock(const float* x, uint32_t n, float* peaks, SimdPath path) noexcept {
#if defined(QUELLOR_AVX2_PATH)
    if (path == SimdPath::Avx2Fma && n <= kMaxBlock) {
        // The last 63 inputs, oldest first, then the new ones; zeros pad the final group of 8 so
        // that its sums read nothing undefined.
        constexpr uint32_t kKept = kLength - 1;
        float signal[kKept + kMaxBlock];
        for (uint32_t j = 0; j < kKept; ++j) signal[kKept - 1 - j] = history[index + static_cast<int32_t>(j)];
        for (uint32_t i = 0; i < n; ++i) signal[kKept + i] = x[i];
        const uint32_t blocks8 = (n + 7) / 8;
        for (uint32_t i = n; i < blocks8 * 8; ++i) signal[kKept + i] = 0.0f;
        float all[kMaxBlock];
        sumBlockAvx2(kernel(), signal, blocks8, all);
        for (uint32_t i = 0; i < n; ++i) {
            index = (index + kLength - 1) & (kLength - 1);
            history[index] = x[i];
            history[index + kLength] = x[i];
            peaks[i] = all[i];
        }
        return;
    }
#else
    (void)path;
#endif
    for (uint32_t i = 0; i < n; ++i) peaks[i] = measure(x[i]);
}
