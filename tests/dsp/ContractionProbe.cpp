// Built with FMA and contraction forced on (see CMakeLists.txt).
#include "tests/dsp/ContractionProbe.h"

float probeNaiveMultiplyAdd(float a, float b, float c) {
    return a * b + c;
}

void probeBiquadRun(Biquad& section, const float* in, float* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = section.tick(in[i]);
}
