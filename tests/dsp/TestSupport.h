#pragma once
// Small helpers shared by the engine tests: frequency responses in double precision and signals.

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/Biquad.h"

namespace testsupport {

constexpr double kPi = 3.141592653589793;

// Magnitude in dB of an impulse response at frequency f, by a direct DFT in double precision.
inline double responseDb(const std::vector<float>& h, double f, double fs) {
    std::complex<double> sum(0.0, 0.0);
    const double w = 2.0 * kPi * f / fs;
    for (size_t n = 0; n < h.size(); ++n) sum += static_cast<double>(h[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

// Analytic magnitude in dB of a section's stored coefficients.
inline double sectionDb(const Biquad& s, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2;
    const std::complex<double> den = 1.0 + double(s.a1) * z1 + double(s.a2) * z2;
    return 20.0 * std::log10(std::abs(num / den));
}

} // namespace testsupport
