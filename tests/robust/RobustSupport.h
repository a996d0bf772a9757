#pragma once
// What the robustness tests share: a seeded random source, a processor instance held as a host
// holds it (through the framework's exporter), and the checks on readings.

#include "QuellorPlugin.h"
#include "plugin/ParameterTable.h"
#include "src/DistrhoPluginInternal.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

namespace robust {

// xorshift64*: the same sequence on every machine, so that a failure can be replayed by its seed.
class Random {
public:
    explicit Random(uint64_t seed) : state(seed != 0 ? seed : 0x9e3779b97f4a7c15ull) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545f4914f6cdd1dull;
    }
    // 0 <= value < 1
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double low, double high) { return low + (high - low) * unit(); }
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }

private:
    uint64_t state;
};

// A processor created by the framework's exporter at a rate, as a host instance.
struct Processor {
    explicit Processor(double rate) {
        DISTRHO::d_nextSampleRate = rate;
        DISTRHO::d_nextBufferSize = 4096;
        exporter = std::make_unique<DISTRHO::PluginExporter>(nullptr, nullptr, nullptr, nullptr);
        DISTRHO::d_nextSampleRate = 0.0;
        DISTRHO::d_nextBufferSize = 0;
    }
    DISTRHO::QuellorPlugin& plugin() {
        return *static_cast<DISTRHO::QuellorPlugin*>(exporter->getInstancePointer());
    }
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
        const float* ins[2] = {inL, inR};
        float* outs[2] = {outL, outR};
        exporter->run(ins, outs, frames);
    }
    std::unique_ptr<DISTRHO::PluginExporter> exporter;
};

// Whether output parameter `index` (34..46) lies inside its declared range.
inline bool readingInRange(uint32_t index, float value) {
    const auto& range = kOutputParameterRanges[index - kFirstOutputParameter];
    return value >= range.min && value <= range.max;
}

// A value for input parameter `index`: inside its range, or (when `beyond`) anywhere from far
// below to far above it, not-a-number and the infinities included.
inline float parameterValue(Random& random, uint32_t index, bool beyond) {
    const ParameterInfo& p = kParameterTable[index];
    if (!beyond)
        return p.curve == kCurveToggle ? float(random.below(2)) : float(random.between(p.min, p.max));
    switch (random.below(8)) {
    case 0: return std::nanf("");
    case 1: return INFINITY;
    case 2: return -INFINITY;
    case 3: return float(random.between(-1e6, 1e6));
    case 4: return p.min - float(random.between(0.0, 10.0 * (p.max - p.min)));
    case 5: return p.max + float(random.between(0.0, 10.0 * (p.max - p.min)));
    default: return float(random.between(p.min, p.max));
    }
}

} // namespace robust
