#pragma once
// The band soft-clip curve and the macro's input push, shared by the engine and the editor (which
// draws the curve and prints the push), so this header depends on the maths headers only.

#include <cmath>

#include "dsp/RoundedMath.h"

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

// Where the shoulder is: tanh of this, for a magnitude beyond the knee, places the curve.
inline float softClipShoulderArgument(float magnitude, const SoftClipShape& shape) noexcept {
    return (magnitude - shape.knee) / shape.width;
}

// The curve at a sample beyond the knee, given the tanh of its shoulder argument: a block of
// samples can take its hyperbolic tangents together. A threshold that is not positive (or NaN)
// leaves no room at all and gives 0; so does a NaN sample, which would otherwise travel on into
// the limiter memories.
inline float softClipShoulder(float x, const SoftClipShape& shape, float shoulderTanh) noexcept {
    // x is neither zero nor NaN where it counts, so this is x < 0 ? -y : y; the sign of noise is
    // no branch to predict, and the test below is a select, so blocks of samples run as vectors.
    const float y = std::copysign(shape.knee + shape.width * shoulderTanh, x);
    const bool room = (shape.threshold > 0.0f) & !std::isnan(x);
    return room ? y : 0.0f;
}

// Linear up to the knee, then a hyperbolic-tangent shoulder that approaches T. Odd and continuous
// for T > 0, and the result never leaves [-T, T].
inline float softClipTransfer(float x, const SoftClipShape& shape) noexcept {
    const float magnitude = std::fabs(x);
    if (magnitude <= shape.knee) return x;
    return softClipShoulder(x, shape, tanhRounded(softClipShoulderArgument(magnitude, shape)));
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
