#pragma once
// Inter-sample peak estimate of one channel by 8-phase polyphase interpolation.
//
// Each tick pushes one sample and returns the largest magnitude among the sample of 31 ticks ago
// and seven interpolated points between it and the sample of 30 ticks ago, so the estimate lags
// the input by 31 samples; callers delay the signal they limit to match.

#include <cmath>
#include <cstdint>
#include <limits>

// The interpolation table: phase p (0..7) estimates the signal p/8 of a sample after the centre
// tap, taps indexed by the age of the sample they weigh. Every phase sums to 1.
struct TruePeakKernel {
    static constexpr int kPhases = 8;
    static constexpr int kTaps = 64;
    // 16 bytes: aligned SSE loads of whole rows, and no more than a Win64 stack keeps.
    alignas(16) float taps[kPhases][kTaps];
};

struct TruePeakDetector {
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

        float peak = std::fabs(window[kCentre]);
        bool unordered = std::isnan(peak);
        for (int p = 1; p < TruePeakKernel::kPhases; ++p) {
            const float a = std::fabs(dot(k.taps[p], window));
            unordered = unordered | std::isnan(a);
            peak = a > peak ? a : peak;
        }
        return unordered ? std::numeric_limits<float>::infinity() : peak;
    }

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
    // 64 products in 16 independent lanes: fixed trip counts and no reassociation left to the
    // compiler, so plain SSE2 code sums four lanes per instruction without fast-math.
    static float dot(const float* k, const float* h) noexcept {
        float lane[16];
        for (int l = 0; l < 16; ++l)
            lane[l] = ((k[l] * h[l] + k[l + 16] * h[l + 16]) + k[l + 32] * h[l + 32]) + k[l + 48] * h[l + 48];
        for (int l = 0; l < 8; ++l) lane[l] += lane[l + 8];
        for (int l = 0; l < 4; ++l) lane[l] += lane[l + 4];
        return (lane[0] + lane[2]) + (lane[1] + lane[3]);
    }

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
        buildCounter() += 1;
        return table;
    }

    // Only ever written inside the guarded build above, so a plain counter suffices.
    static uint32_t& buildCounter() noexcept {
        static uint32_t count = 0;
        return count;
    }
};
