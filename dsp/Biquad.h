#pragma once
// Second-order section in transposed direct form II, with its coefficients and states in double
// precision. A section whose poles sit close to z = 1 (a low crossover at a high rate) amplifies
// the rounding of its states; in double that stays far below what a float output can show. Every
// product is rounded on its own before it is added, so that results are the same on every build:
// the section is inlined into code compiled with other flags, which is why the rounding is forced
// here rather than left to -ffp-contract.

#include <cmath>

namespace biquad_detail {

// Makes a product (a number or a vector of numbers) opaque to the optimiser, so it cannot be fused
// with the following addition.
template <typename T>
inline T rounded(T p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __asm__("" : "+x"(p));
#elif defined(__GNUC__) && defined(__aarch64__)
    __asm__("" : "+w"(p));
#else
    volatile T v = p;
    p = v;
#endif
    return p;
}

// One sample through a section, for a double or a vector of doubles (one section per lane), in
// the one order every form of the section follows.
template <typename T>
inline T tickSection(T u, T b0, T b1, T b2, T a1, T a2, T& s1, T& s2) {
    const T y = rounded(b0 * u) + s1;
    s1 = (rounded(b1 * u) + s2) - rounded(a1 * y);
    s2 = rounded(b2 * u) - rounded(a2 * y);
    return y;
}

} // namespace biquad_detail

struct Biquad {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;

    // One sample of a chain that keeps its signal in double.
    double tick(double u) {
        return biquad_detail::tickSection(u, b0, b1, b2, a1, a2, s1, s2);
    }

    float tick(float u) {
        return static_cast<float>(tick(static_cast<double>(u)));
    }

    // Clears states too small to matter before they turn into denormals. The threshold is the
    // float 1e-20, as it has always been.
    void flush() {
        constexpr double kTiny = static_cast<double>(1e-20f);
        if (std::fabs(s1) < kTiny) s1 = 0.0;
        if (std::fabs(s2) < kTiny) s2 = 0.0;
    }

    void clearState() {
        s1 = 0.0;
        s2 = 0.0;
    }
};

// Designs overwrite the five coefficients and leave the states alone, so that a frequency change
// does not clear the filter. d is the damping factor 1 / (2 Q); w0 the angle in radians per sample.
void designLowPassAngle(Biquad& section, double w0, double d);
void designHighPassAngle(Biquad& section, double w0, double d);
void designAllPassAngle(Biquad& section, double w0, double d);

inline double biquadAngle(double frequency, double sampleRate) {
    return frequency * (6.283185307179586 / sampleRate);
}

inline void designLowPass(Biquad& section, double frequency, double sampleRate, double d) {
    designLowPassAngle(section, biquadAngle(frequency, sampleRate), d);
}
inline void designHighPass(Biquad& section, double frequency, double sampleRate, double d) {
    designHighPassAngle(section, biquadAngle(frequency, sampleRate), d);
}
inline void designAllPass(Biquad& section, double frequency, double sampleRate, double d) {
    designAllPassAngle(section, biquadAngle(frequency, sampleRate), d);
}
