#pragma once
// The band soft-clip curve and the macro's input push, shared by the engine and the editor (which
// draws the curve and prints the push), so this header depends on the maths library only.

#include <cmath>

// Linear up to the knee 3 dB below the threshold T, then a hyperbolic-tangent shoulder that
// approaches T. Odd and continuous for T > 0, and the result never leaves [-T, T].
// A threshold that is not positive (or NaN) leaves no room at all and gives 0; so does a NaN
// sample, which would otherwise travel on into the limiter memories.
inline float softClipTransfer(float x, float threshold) noexcept {
    const float knee = 0.7079458f * threshold;
    const float magnitude = std::fabs(x);
    if (magnitude <= knee) return x;
    if (!(threshold > 0.0f) || std::isnan(x)) return 0.0f;
    // T - knee is exact (Sterbenz), so knee + width * tanh(..) cannot round above T.
    const float width = threshold - knee;
    const float y = knee + width * std::tanh((magnitude - knee) / width);
    return x < 0.0f ? -y : y;
}

// The macro's gain push in dB: 0.12 dB per macro unit, held at -12 and +12 dB beyond +-100.
// A NaN macro value pushes nothing.
inline float macroPushDb(float value) noexcept {
    if (value <= -100.0f) return -12.0f;
    if (value >= 100.0f) return 12.0f;
    if (std::isnan(value)) return 0.0f;
    return (value * 0.01f) * 12.0f;
}
