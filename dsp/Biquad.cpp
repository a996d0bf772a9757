/*
 * Computes low-pass, high-pass and all-pass coefficients from one angle and damping, divided by a0
 * because tickSection assumes it is 1.
 */
#include "dsp/Biquad.h"

#include <cmath>

void designLowPassAngle(Biquad& section, double w0, double d) {
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) * d;
    const double a0 = 1.0 + alpha;
    // With w0 = pi/2 and d = 0.7071, b0 + b1 + b2 and 1 + a1 + a2 are both about 1.172: unity gain
    // at DC.
    section.b0 = (1.0 - c) / 2.0 / a0;
    section.b1 = (1.0 - c) / a0;
    section.b2 = (1.0 - c) / 2.0 / a0;
    section.a1 = -2.0 * c / a0;
    section.a2 = (1.0 - alpha) / a0;
}

void designHighPassAngle(Biquad& section, double w0, double d) {
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) * d;
    const double a0 = 1.0 + alpha;
    section.b0 = (1.0 + c) / 2.0 / a0;
    // Cancels b0 + b2, so DC is blocked.
    section.b1 = -(1.0 + c) / a0;
    section.b2 = (1.0 + c) / 2.0 / a0;
    section.a1 = -2.0 * c / a0;
    section.a2 = (1.0 - alpha) / a0;
}

void designAllPassAngle(Biquad& section, double w0, double d) {
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) * d;
    const double a0 = 1.0 + alpha;
    // Equals a2, as b1 equals a1: the numerator mirrors the denominator, keeping the gain at 1.
    section.b0 = (1.0 - alpha) / a0;
    section.b1 = -2.0 * c / a0;
    // Exactly one, not (1 + alpha) / a0 rounded: the section stays a true all-pass.
    section.b2 = 1.0;
    section.a1 = -2.0 * c / a0;
    section.a2 = (1.0 - alpha) / a0;
}
