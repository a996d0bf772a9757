#pragma once
#include "dsp/Biquad.h"

// Compiled in a unit of its own with fused multiply-add allowed.
double probeNaiveMultiplyAdd(double a, double b, double c);
void probeBiquadRun(Biquad& section, const float* in, double* out, int count);
