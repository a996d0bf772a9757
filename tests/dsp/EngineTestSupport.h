#pragma once
// Signals, a chunked driver and an independent double-precision model of the engine's linear path
// (what the engine must do while nothing clips or limits), shared by the engine tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dsp/LimiterEngine.h"

namespace enginetest {

constexpr double kPi = 3.141592653589793;

struct Stereo {
    std::vector<float> l, r;
    Stereo() = default;
    explicit Stereo(size_t frames) : l(frames, 0.0f), r(frames, 0.0f) {}
    size_t frames() const { return l.size(); }
};

inline std::unique_ptr<LimiterEngine> preparedEngine(double rate) {
    auto e = std::make_unique<LimiterEngine>();
    e->prepare(rate);
    return e;
}

// Processes the whole signal in calls of chunk frames (the last one shorter) into separate
// output buffers.
inline Stereo run(LimiterEngine& e, const Stereo& in, uint32_t chunk = 256) {
    Stereo out(in.frames());
    for (size_t off = 0; off < in.frames(); off += chunk) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, in.frames() - off));
        e.process(&in.l[off], &in.r[off], &out.l[off], &out.r[off], n);
    }
    return out;
}

inline Stereo sine(size_t frames, double hz, double rate, double amplitude, double phase = 0.0) {
    Stereo s(frames);
    for (size_t n = 0; n < frames; ++n) {
        s.l[n] = s.r[n] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(n) / rate + phase));
    }
    return s;
}

// Music-like: three partials and a little noise, different in the two channels, peaking near
// the given amplitude.
inline Stereo musicLike(size_t frames, double rate, double amplitude, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    Stereo s(frames);
    for (size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double common = 0.45 * std::sin(2.0 * kPi * 82.4 * t) + 0.25 * std::sin(2.0 * kPi * 659.3 * t + 0.4) +
                              0.1 * std::sin(2.0 * kPi * 3520.0 * t + 1.3);
        s.l[n] = static_cast<float>(amplitude * (common + 0.05 * noise(rng)));
        s.r[n] = static_cast<float>(amplitude * (0.8 * common + 0.05 * noise(rng)));
    }
    return s;
}

inline float peakOf(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

// A second-order section in double precision, designed with the textbook formulas.
struct Section {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
    static Section design(char kind, double f, double fs, double d) {
        const double w = 2.0 * kPi * f / fs, c = std::cos(w), alpha = std::sin(w) * d, a0 = 1.0 + alpha;
        Section s;
        if (kind == 'l') {
            s.b0 = s.b2 = (1.0 - c) / 2.0 / a0;
            s.b1 = (1.0 - c) / a0;
        } else if (kind == 'h') {
            s.b0 = s.b2 = (1.0 + c) / 2.0 / a0;
            s.b1 = -(1.0 + c) / a0;
        } else {
            s.b0 = (1.0 - alpha) / a0;
            s.b1 = -2.0 * c / a0;
            s.b2 = 1.0;
        }
        s.a1 = -2.0 * c / a0;
        s.a2 = (1.0 - alpha) / a0;
        return s;
    }
    double tick(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x + s2 - a1 * y;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// The engine's path while every gain is 1 and nothing clips: input gain, Linkwitz-Riley crossover,
// band levels, band delay, 0.47 fs low-pass and output delay. Gives the limited output and the
// unfiltered band sum delayed alike (the delta signal is their difference when nothing limits).
struct LinearPath {
    double rate;
    double inputGain = 1.0;
    double level[3] = {1.0, 1.0, 1.0};
    double f1 = 120.0, f2 = 5000.0;
    uint32_t delay;

    explicit LinearPath(double fs) : rate(fs) {
        const uint32_t nb = static_cast<uint32_t>(std::lround(0.0005 * fs));
        const uint32_t nf = static_cast<uint32_t>(std::lround(0.001 * fs));
        delay = (nb - 1) + (nf + 30);
    }

    void run(const std::vector<float>& in, std::vector<float>& limited, std::vector<float>& sum) const {
        const double d = 0.7071067811865475;
        Section lp1[2] = {Section::design('l', f1, rate, d), Section::design('l', f1, rate, d)};
        Section hp1[2] = {Section::design('h', f1, rate, d), Section::design('h', f1, rate, d)};
        Section lp2[2] = {Section::design('l', f2, rate, d), Section::design('l', f2, rate, d)};
        Section hp2[2] = {Section::design('h', f2, rate, d), Section::design('h', f2, rate, d)};
        Section ap = Section::design('a', f2, rate, d);
        Section out[2] = {Section::design('l', 0.47 * rate, rate, 0.5 * 1.8477590655217213),
                          Section::design('l', 0.47 * rate, rate, 0.5 * 0.7653668441552379)};
        limited.assign(in.size(), 0.0f);
        sum.assign(in.size(), 0.0f);
        for (size_t n = 0; n + delay < in.size(); ++n) {
            const double v = static_cast<double>(in[n]) * inputGain;
            const double low = ap.tick(lp1[1].tick(lp1[0].tick(v)));
            const double h = hp1[1].tick(hp1[0].tick(v));
            const double mid = lp2[1].tick(lp2[0].tick(h));
            const double high = hp2[1].tick(hp2[0].tick(h));
            const double s = level[0] * low + level[1] * mid + level[2] * high;
            limited[n + delay] = static_cast<float>(out[1].tick(out[0].tick(s)));
            sum[n + delay] = static_cast<float>(s);
        }
    }
};

inline float dbToGain(float db) {
    return std::exp(db * 0.05f * 2.3025851f);
}

} // namespace enginetest
