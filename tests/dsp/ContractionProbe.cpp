// Built with FMA and contraction forced on (see CMakeLists.txt).
#include "tests/dsp/ContractionProbe.h"

double probeNaiveMultiplyAdd(double a, double b, double c) {
    return a * b + c;
}

void probeBiquadRun(Biquad& section, const float* in, double* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = section.tick(static_cast<double>(in[i]));
}
