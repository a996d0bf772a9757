#pragma once
// Second-order section in transposed direct form II. Filtering runs in single precision with every
// product rounded on its own before it is added, so that results are the same on every build:
// the section is inlined into code compiled with other flags, which is why the rounding is forced
// here rather than left to -ffp-contract.

#include <cmath>

namespace biquad_detail {

// Makes a product (a float or a vector of floats) opaque to the optimiser, so it cannot be fused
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

inline float roundedProduct(float a, float b) {
    return rounded(a * b);
}

} // namespace biquad_detail

struct Biquad {
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    float tick(float u) {
        using biquad_detail::roundedProduct;
        const float y = roundedProduct(b0, u) + s1;
        s1 = (roundedProduct(b1, u) + s2) - roundedProduct(a1, y);
        s2 = roundedProduct(b2, u) - roundedProduct(a2, y);
        return y;
    }

    // Clears states too small to matter before they turn into denormals.
    void flush() {
        if (std::fabs(s1) < 1e-20f) s1 = 0.0f;
        if (std::fabs(s2) < 1e-20f) s2 = 0.0f;
    }

    void clearState() {
        s1 = 0.0f;
        s2 = 0.0f;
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
