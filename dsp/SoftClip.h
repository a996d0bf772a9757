#pragma once
// The band soft-clip curve and the macro's input push, shared by the engine and the editor (which
// draws the curve and prints the push), so this header depends on the maths library only.

#include <cmath>

// What the curve derives from its threshold T: the knee 3 dB below T and the width of the shoulder
// above it. The engine works these out once per frame and applies them to both channels.
struct SoftClipShape {
    float threshold;
    float knee;
    float width;
};

inline SoftClipShape softClipShape(float threshold) noexcept {
    const float knee = 0.7079458f * threshold;
    // T - knee is exact (Sterbenz), so knee + width * tanh(..) cannot round above T.
    return {threshold, knee, threshold - knee};
}

// Linear up to the knee, then a hyperbolic-tangent shoulder that approaches T. Odd and continuous
// for T > 0, and the result never leaves [-T, T]. A threshold that is not positive (or NaN) leaves
// no room at all and gives 0; so does a NaN sample, which would otherwise travel on into the
// limiter memories.
inline float softClipTransfer(float x, const SoftClipShape& shape) noexcept {
    const float magnitude = std::fabs(x);
    if (magnitude <= shape.knee) return x;
    if (!(shape.threshold > 0.0f) || std::isnan(x)) return 0.0f;
    const float y = shape.knee + shape.width * std::tanh((magnitude - shape.knee) / shape.width);
    // x is neither zero nor NaN here, so this is x < 0 ? -y : y; the sign of noise is no branch
    // to predict.
    return std::copysign(y, x);
}

inline float softClipTransfer(float x, float threshold) noexcept {
    return softClipTransfer(x, softClipShape(threshold));
}

// The macro's gain push in dB: 0.12 dB per macro unit, held at -12 and +12 dB beyond +-100.
// A NaN macro value pushes nothing.
inline float macroPushDb(float value) noexcept {
    if (value <= -100.0f) return -12.0f;
    if (value >= 100.0f) return 12.0f;
    if (std::isnan(value)) return 0.0f;
    return (value * 0.01f) * 12.0f;
}
