// Per-sample cost of each engine building block, reported as frames per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/LimiterEngine.h"
#include "dsp/LookaheadGain.h"
#include "dsp/LoudnessMeter.h"

namespace {

constexpr int kFrames = 4096;

// The fixed seed repeats the same input on every run of a build, so timings stay comparable;
// callers use different seeds to keep left and right distinct.
std::vector<float> noise(uint32_t seed, float lo = -1.0f, float hi = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(kFrames);
    for (float& x : v) x = dist(rng);
    return v;
}

void reportFrames(benchmark::State& state) {
    // Call this after the timed loop, when iterations() is final. kIsRate divides by the elapsed
    // time: 1000 iterations in 0.01 s are 4096000 frames, or 409.6 million per second.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_BiquadTick(benchmark::State& state) {
    Biquad s;
    designLowPass(s, 1000.0, 48000.0, 0.7071067811865475);
    const std::vector<float> in = noise(1);
    for (auto _ : state) {
        float acc = 0.0f;
        // Summing the outputs and handing the sum to DoNotOptimize keeps the compiler from
        // dropping the ticks as unused work.
        for (float x : in) acc += s.tick(x);
        benchmark::DoNotOptimize(acc);
        // Runs once per 4096 frames inside the timed loop, so its small cost is part of the
        // result. The filter state otherwise carries over between iterations.
        s.flush();
    }
    reportFrames(state);
}
BENCHMARK(BM_BiquadTick);

void BM_CrossoverSplitStereo(benchmark::State& state) {
    auto e = std::make_unique<LimiterEngine>();
    e->prepare(48000.0);
    const std::vector<float> l = noise(2), r = noise(3);
    // In control blocks, as the engine runs it.
    constexpr uint32_t kN = kControlBlockFrames;
    float gainNow[kN];
    // The gain is read once after prepare and held for all samples, so gain smoothing is not part
    // of this measurement.
    for (float& g : gainNow) g = e->inputGain.current;
    for (auto _ : state) {
        float raw[2][kN];
        float split[3][2][kN];
        // Whole blocks only: kControlBlockFrames must divide kFrames, or the last block would read
        // past the noise vectors. With blocks of 32 frames this makes 128 passes.
        for (int start = 0; start < kFrames; start += kN) {
            e->updateCrossover();
            for (uint32_t i = 0; i < kN; ++i) {
                raw[0][i] = l[start + i];
                raw[1][i] = r[start + i];
            }
            e->splitBlock(raw, gainNow, kN, split);
            benchmark::DoNotOptimize(split);
        }
        e->flushFilterStates();
    }
    reportFrames(state);
}
BENCHMARK(BM_CrossoverSplitStereo);

void BM_LookaheadGainTick(benchmark::State& state) {
    LookaheadGain g;
    g.reset(static_cast<uint32_t>(state.range(0)));
    // Required gains stay between 0.3 and 1, so the input asks for varying reduction and not for
    // boost.
    const std::vector<float> required = noise(4, 0.3f, 1.0f);
    for (auto _ : state) {
        float acc = 0.0f;
        for (float r : required) acc += g.tick(r, 0.999f);
        benchmark::DoNotOptimize(acc);
    }
    reportFrames(state);
}
// Each Arg registers a separate run whose number reaches reset through state.range(0), showing how
// the cost per frame depends on it.
BENCHMARK(BM_LookaheadGainTick)->Arg(24)->Arg(48)->Arg(192);

void BM_DelayLineTick(benchmark::State& state) {
    DelayLine d;
    d.reset(78);
    const std::vector<float> in = noise(5);
    for (auto _ : state) {
        float acc = 0.0f;
        for (float x : in) acc += d.tick(x);
        benchmark::DoNotOptimize(acc);
    }
    reportFrames(state);
}
BENCHMARK(BM_DelayLineTick);

void BM_LoudnessMeterAddSample(benchmark::State& state) {
    auto m = std::make_unique<LoudnessMeter>();
    m->prepare(48000.0);
    const std::vector<float> l = noise(6), r = noise(7);
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) m->addSample(l[i], r[i]);
        // Marks the meter's reading as used, since addSample returns nothing that the loop could
        // sum.
        benchmark::DoNotOptimize(m->momentary);
        m->flush();
    }
    reportFrames(state);
}
BENCHMARK(BM_LoudnessMeterAddSample);

} // namespace
