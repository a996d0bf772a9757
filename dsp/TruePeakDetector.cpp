#include "dsp/TruePeakDetector.h"

#include <algorithm>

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
        // Whole groups of 8 go straight into peaks; a partial last group needs room for its pad.
        float all[kMaxBlock];
        float* const sums = n == blocks8 * 8 ? peaks : all;
        sumBlockAvx2(kernel(), signal, blocks8, sums);
        if (sums != peaks) std::memcpy(peaks, all, sizeof(float) * n);
        // A sample of age a sits at index + a, and stays there as it ages: only the n new inputs
        // are written, newest at the new index (from the copy, in case peaks is x). They form one
        // run from the new index; what of it lies below kLength is mirrored above, the rest below.
        const int32_t newIndex = (index - static_cast<int32_t>(n)) & (kLength - 1);
        float* const run = history + newIndex;
        for (uint32_t k = 0; k < n; ++k) run[k] = signal[kKept + n - 1 - k];
        const uint32_t belowLength = std::min(n, static_cast<uint32_t>(kLength - newIndex));
        std::memcpy(run + kLength, run, sizeof(float) * belowLength);
        std::memcpy(history, history + kLength, sizeof(float) * (n - belowLength));
        index = newIndex;
        return;
    }
#else
    (void)path;
#endif
    for (uint32_t i = 0; i < n; ++i) peaks[i] = measure(x[i]);
}
