#include "dsp/TruePeakDetector.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// One detector fed a block of noise over and over; items are samples, so the report's
// items_per_second is the frames per second one channel's detector sustains.
static void BM_TruePeakDetectorMeasure(benchmark::State& state) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> block(256);
    for (float& x : block) x = dist(rng);

    TruePeakDetector detector;
    detector.reset();
    detector.measure(0.0f);  // the shared table is built outside the timed loop
    for (auto _ : state) {
        float peak = 0.0f;
        for (float x : block) {
            const float tp = detector.measure(x);
            peak = tp > peak ? tp : peak;
        }
        benchmark::DoNotOptimize(peak);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_TruePeakDetectorMeasure);
