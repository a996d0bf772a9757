#include "dsp/SimdPath.h"

namespace {

SimdPath askProcessor() noexcept {
#if defined(QUELLOR_AVX2_PATH)
    // The compiler's check includes the operating system's support for the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdPath::Avx2Fma;
#endif
    return SimdPath::Baseline;
}

} // namespace

SimdPath widestSimdPath() noexcept {
    static const SimdPath path = askProcessor();
    return path;
}
