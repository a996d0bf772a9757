// The whole engine at 48000 Hz stereo, in the processor's chunks of 256 frames with denormals
// flushed as during run. Reports frames per second and the real-time factor (frames per second
// over 48000) on one core, for the default settings on music-like material and for a hard-driven
// setting on full-scale material. Each runs twice: on the baseline path (the instruction set every
// processor of the architecture has) and on the path prepare dispatches to on this processor; the
// label names the path taken. Compare the two within one run, for example with
// --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true on one pinned core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/LimiterEngine.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kChunk = 256;
constexpr size_t kFrames = 48000;  // one second, cycled

// Flush-to-zero and denormals-are-zero, as the processor sets them for the duration of run.
class DenormalsOff {
public:
    DenormalsOff() {
#if defined(__SSE__)
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u);
#endif
    }
    ~DenormalsOff() {
#if defined(__SSE__)
        _mm_setcsr(saved);
#endif
    }

private:
    unsigned saved = 0;
};

struct Signal {
    std::vector<float> l, r;
};

// Tones over a slow level movement and some noise, peaking about 6 dB below full scale.
Signal music() {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    Signal s{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (size_t n = 0; n < kFrames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double swell = 0.6 + 0.4 * std::sin(2.0 * 3.141592653589793 * 0.5 * t);
        const double tones = 0.3 * std::sin(2.0 * 3.141592653589793 * 55.0 * t) + 0.15 * std::sin(2.0 * 3.141592653589793 * 440.0 * t) +
                             0.05 * std::sin(2.0 * 3.141592653589793 * 3000.0 * t);
        s.l[n] = static_cast<float>(swell * (tones + 0.03 * noise(rng)));
        s.r[n] = static_cast<float>(swell * (0.9 * tones + 0.03 * noise(rng)));
    }
    return s;
}

Signal fullScaleNoise() {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Signal s{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (size_t n = 0; n < kFrames; ++n) {
        s.l[n] = dist(rng);
        s.r[n] = dist(rng);
    }
    return s;
}

const char* pathName(SimdPath path) {
    return path == SimdPath::Avx2Fma ? "avx2+fma" : "baseline";
}

void runEngine(benchmark::State& state, LimiterEngine& e, const Signal& in) {
    state.SetLabel(pathName(e.truePeakPath));
    std::vector<float> outL(kChunk), outR(kChunk);
    DenormalsOff denormalsOff;
    size_t position = 0;
    for (auto _ : state) {
        e.process(&in.l[position], &in.r[position], outL.data(), outR.data(), kChunk);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
        position += kChunk;
        if (position + kChunk > kFrames) position = 0;
    }
    const double frames = static_cast<double>(state.iterations()) * kChunk;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x real time"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void BM_EngineDefaults(benchmark::State& state, bool baseline) {
    auto e = std::make_unique<LimiterEngine>();
    e->useBaselinePath = baseline;
    e->prepare(kRate);
    runEngine(state, *e, music());
}
BENCHMARK_CAPTURE(BM_EngineDefaults, baseline, true);
BENCHMARK_CAPTURE(BM_EngineDefaults, dispatched, false);

// Everything pushed: +24 dB input and the macro at +100, every band driven by 18 dB at character
// 0 %, fast releases, on full-scale noise, so that every clipper and limiter works on every sample.
void BM_EngineHardDriven(benchmark::State& state, bool baseline) {
    auto e = std::make_unique<LimiterEngine>();
    e->useBaselinePath = baseline;
    e->params[kParamInput] = 24.0f;
    e->params[kParamQuellor] = 100.0f;
    e->params[kParamRelease] = 5.0f;
    for (uint32_t b = 0; b < 3; ++b) {
        e->params[bandParameter(b, kBandDrive)] = 18.0f;
        e->params[bandParameter(b, kBandCharacter)] = 0.0f;
        e->params[bandParameter(b, kBandRelease)] = 10.0f;
    }
    e->prepare(kRate);
    runEngine(state, *e, fullScaleNoise());
}
BENCHMARK_CAPTURE(BM_EngineHardDriven, baseline, true);
BENCHMARK_CAPTURE(BM_EngineHardDriven, dispatched, false);

} // namespace
