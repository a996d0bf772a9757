#pragma once
// Which instruction set the engine runs on. Everything but the true-peak sums has one fixed
// arithmetic on every processor: on the wider path it runs in wider vectors with the same
// operations in every lane, and gives the same numbers. Only those sums (whose order of additions
// is free) may also use fused multiply-add. The choice is made once, when the engine is prepared.

#include <cstdint>

enum class SimdPath : uint8_t {
    Baseline, // what every processor of the build's architecture runs (SSE2 on x86-64)
    Avx2Fma,  // x86-64 with AVX2 and FMA, chosen at run time
};

// The widest path this processor and this build offer. The processor is asked once per module;
// later calls return the stored answer.
SimdPath widestSimdPath() noexcept;
