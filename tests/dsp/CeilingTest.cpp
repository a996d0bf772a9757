// The engine's promise checked from outside: hard material never leaves the ceiling, and its true
// peak, measured by libebur128 rather than by our own detector, stays within 0.1 dB of it. Also
// samples without a number or of absurd size in the middle of music.
//
// libebur128 interpolates 4x with short filters and misreads material that is dense up to the
// Nyquist frequency (clipped noise at 44.1 kHz) by up to about 0.2 dB either way. Where it reads
// more than 0.1 dB over the ceiling, a second meter that is not ours decides: libsoxr's linear-phase
// resampler at 32 times the rate, whose sample peak is the true peak to within 0.01 dB.
#include "dsp/LimiterEngine.h"

#include <gtest/gtest.h>

#include <ebur128.h>
#include <soxr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/dsp/EngineTestSupport.h"

namespace {

using enginetest::kPi;
using enginetest::Stereo;

struct Material {
    const char* name;
    std::function<Stereo(size_t frames, double rate)> make;
};

Stereo squares(size_t frames, double rate) {
    Stereo s(frames);
    for (size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        s.l[n] = std::sin(2.0 * kPi * 997.0 * t) >= 0.0 ? 1.0f : -1.0f;
        s.r[n] = std::sin(2.0 * kPi * 61.7 * t) >= 0.0 ? 1.0f : -1.0f;
    }
    return s;
}

Stereo clippedNoise(size_t frames, double) {
    std::mt19937 rng(17);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    Stereo s(frames);
    for (size_t n = 0; n < frames; ++n) {
        s.l[n] = std::max(-1.0f, std::min(1.0f, noise(rng)));
        s.r[n] = std::max(-1.0f, std::min(1.0f, noise(rng)));
    }
    return s;
}

// Every sample at 45 degrees of a quarter-rate sine: all of magnitude 1/sqrt(2), crests of 1 in
// between, which a sample-peak limiter would never see.
Stereo quarterRateSine(size_t frames, double) {
    Stereo s(frames);
    for (size_t n = 0; n < frames; ++n) {
        s.l[n] = static_cast<float>(std::sin(0.5 * kPi * static_cast<double>(n) + 0.25 * kPi));
        s.r[n] = -s.l[n];
    }
    return s;
}

// Clicks, steps and short bursts at random moments, 5 to 40 ms apart, over a low tone.
Stereo denseTransients(size_t frames, double rate) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Stereo s(frames);
    size_t next = 0;
    double level = 0.0;
    for (size_t n = 0; n < frames; ++n) {
        if (n == next) {
            level = unit(rng) < 0.5 ? 1.0 : -1.0;
            next = n + static_cast<size_t>((0.005 + 0.035 * unit(rng)) * rate);
        }
        level *= 0.995;
        const double tone = 0.3 * std::sin(2.0 * kPi * 55.0 * static_cast<double>(n) / rate);
        const double click = (n + 1 == next) ? (unit(rng) < 0.5 ? 1.0 : -1.0) : 0.0;
        s.l[n] = static_cast<float>(std::max(-1.0, std::min(1.0, level + tone + click)));
        s.r[n] = static_cast<float>(std::max(-1.0, std::min(1.0, -level + tone)));
    }
    return s;
}

struct Setting {
    const char* name;
    std::vector<std::pair<uint32_t, float>> params;
};

std::vector<Setting> settings() {
    std::vector<Setting> all = {{"defaults", {}}, {"input +24 dB", {{kParamInput, 24.0f}}}};
    Setting driven{"every band driven", {{kParamInput, 24.0f}, {kParamQuellor, 100.0f}, {kParamRelease, 1.0f},
                                         {kParamAutoRelease, 0.0f}}};
    for (uint32_t b = 0; b < 3; ++b) {
        driven.params.push_back({bandParameter(b, kBandDrive), 18.0f});
        driven.params.push_back({bandParameter(b, kBandCharacter), 0.0f});
        driven.params.push_back({bandParameter(b, kBandLink), 0.0f});
        driven.params.push_back({bandParameter(b, kBandRelease), 5.0f});
        driven.params.push_back({bandParameter(b, kBandAuto), 0.0f});
    }
    all.push_back(driven);
    return all;
}

double referenceTruePeakDb(const Stereo& s, double rate) {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
    if (st == nullptr) return std::numeric_limits<double>::infinity();
    std::vector<float> interleaved(2 * s.frames());
    for (size_t n = 0; n < s.frames(); ++n) {
        interleaved[2 * n] = s.l[n];
        interleaved[2 * n + 1] = s.r[n];
    }
    ebur128_add_frames_float(st, interleaved.data(), s.frames());
    double left = 0.0, right = 0.0;
    ebur128_true_peak(st, 0, &left);
    ebur128_true_peak(st, 1, &right);
    ebur128_destroy(&st);
    return 20.0 * std::log10(std::max(left, right));
}

double oversampledPeakDb(const std::vector<float>& x, double rate) {
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.995;
    quality.stopband_begin = 1.0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    std::vector<float> up(32 * x.size() + 64);
    size_t used = 0, made = 0;
    if (soxr_oneshot(rate, 32.0 * rate, 1, x.data(), x.size(), &used, up.data(), up.size(), &made, &io, &quality, nullptr) !=
        nullptr) {
        return std::numeric_limits<double>::infinity();
    }
    // The resampler pads the end of the signal with silence and rings on that cut; the last 50 ms
    // are left out, since a test signal that stops at full level is not what the engine made.
    const size_t end = std::min(made, 32 * (x.size() - std::min(x.size(), static_cast<size_t>(0.05 * rate))));
    float peak = 0.0f;
    for (size_t i = 0; i < end; ++i) peak = std::max(peak, std::fabs(up[i]));
    return 20.0 * std::log10(peak);
}

// Rate, and whether the true-peak sums stay on the baseline path: the promise holds on both.
class CeilingPromise : public testing::TestWithParam<std::tuple<double, bool>> {};

TEST_P(CeilingPromise, HardMaterialStaysUnderTheCeiling) {
    const double rate = std::get<0>(GetParam());
    const Material materials[] = {
        {"full-scale squares", squares},
        {"clipped noise", clippedNoise},
        {"quarter-rate sine at 45 degrees", quarterRateSine},
        {"dense transients", denseTransients},
    };
    const size_t frames = static_cast<size_t>(1.5 * rate);
    double largestOvershootDb = -100.0;
    for (const Material& m : materials) {
        const Stereo in = m.make(frames, rate);
        for (const Setting& setting : settings()) {
            for (float ceilingDb : {0.0f, -1.0f, -3.0f}) {
                auto e = std::make_unique<LimiterEngine>();
                for (const auto& p : setting.params) e->params[p.first] = p.second;
                e->params[kParamCeiling] = ceilingDb;
                e->useBaselinePath = std::get<1>(GetParam());
                ASSERT_TRUE(e->prepare(rate));
                const float ceiling = e->ceilingTarget;
                const Stereo out = enginetest::run(*e, in, 256);
                const std::string label = std::string(m.name) + ", " + setting.name + ", ceiling " +
                                          std::to_string(ceilingDb) + " dBTP at " + std::to_string(rate);
                EXPECT_LE(enginetest::peakOf(out.l), ceiling) << label;
                EXPECT_LE(enginetest::peakOf(out.r), ceiling) << label;
                // The limiter must have done something: the output is not mostly silence.
                EXPECT_GT(enginetest::peakOf(out.l, frames / 2), 0.5f * ceiling) << label;
                const double tp = referenceTruePeakDb(out, rate);
                if (tp > ceilingDb + 0.1) {
                    const double accurate = std::max(oversampledPeakDb(out.l, rate), oversampledPeakDb(out.r, rate));
                    EXPECT_LE(accurate, ceilingDb + 0.1) << label << ": libebur128 reads " << tp;
                    EXPECT_LE(tp, ceilingDb + 0.25) << label;
                }
                EXPECT_LE(20.0 * std::log10(e->truePeakMax), ceilingDb + 0.1) << label;
                largestOvershootDb = std::max(largestOvershootDb, tp - ceilingDb);
            }
        }
    }
    RecordProperty("largest_libebur128_true_peak_over_ceiling_db", std::to_string(largestOvershootDb));
}

INSTANTIATE_TEST_SUITE_P(RatesAndPaths, CeilingPromise,
                         testing::Combine(testing::Values(44100.0, 48000.0, 96000.0), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<double, bool>>& info) {
                             return std::to_string(static_cast<int>(std::get<0>(info.param))) + "Hz_" +
                                    (std::get<1>(info.param) ? "baseline" : "dispatched");
                         });

// A sample without a number, or an infinite one, is silence at the engine's input: the output is
// exactly that of the same music with zeros in those places, and so is every reading.
TEST(BadInput, NonFiniteSamplesAreSilenceAndLoseNothing) {
    const double rate = 48000.0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Stereo music = enginetest::musicLike(48000 * 4, rate, 0.5);
    Stereo bad = music, zeroed = music;
    const struct {
        size_t at;
        int channel;
        float value;
    } injections[] = {{20000, 0, nan}, {30000, 1, inf}, {30001, 0, -inf}, {30002, 1, -nan}, {96000, 0, inf}};
    for (const auto& j : injections) {
        (j.channel == 0 ? bad.l : bad.r)[j.at] = j.value;
        (j.channel == 0 ? zeroed.l : zeroed.r)[j.at] = 0.0f;
    }
    for (size_t n = 40000; n < 40100; ++n) {
        bad.l[n] = bad.r[n] = nan;
        zeroed.l[n] = zeroed.r[n] = 0.0f;
    }
    auto a = enginetest::preparedEngine(rate);
    auto b = enginetest::preparedEngine(rate);
    a->params[kParamInput] = b->params[kParamInput] = 12.0f;
    const Stereo got = enginetest::run(*a, bad, 256);
    const Stereo want = enginetest::run(*b, zeroed, 256);
    EXPECT_EQ(got.l, want.l);
    EXPECT_EQ(got.r, want.r);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a->peakMeter[i], b->peakMeter[i]);
        EXPECT_EQ(a->reductionMeter[i], b->reductionMeter[i]);
    }
    EXPECT_EQ(a->truePeakMax, b->truePeakMax);
    EXPECT_EQ(a->inputLoudness.integrated, b->inputLoudness.integrated);
    EXPECT_EQ(a->outputLoudness.shortTerm, b->outputLoudness.shortTerm);
    EXPECT_EQ(a->history.writeCount.load(), b->history.writeCount.load());
    for (uint32_t k = 0; k < a->history.writeCount.load(); ++k) ASSERT_EQ(a->history.inputPeak[k], b->history.inputPeak[k]) << k;
}

// Absurdly large but finite samples pass as they are. The output stays finite and within the
// ceiling, and comes back to the undisturbed output once the filters have rung out and the limiters
// have released, within 0.7 s of the spike (a spike of 1e6 takes about 0.4 s): nothing overflows
// on the way and nothing stays poisoned.
TEST(BadInput, HugeFiniteSamplesRecoverOnceTheLimitersRelease) {
    const double rate = 48000.0;
    const Stereo music = enginetest::musicLike(48000 * 3, rate, 0.5);
    auto clean = enginetest::preparedEngine(rate);
    const Stereo reference = enginetest::run(*clean, music, 256);

    auto recovery = [&](float value) {
        Stereo spiked = music;
        spiked.l[48000] = value;
        spiked.r[48001] = -value;
        auto e = enginetest::preparedEngine(rate);
        const Stereo out = enginetest::run(*e, spiked, 256);
        const float ceiling = e->ceilingTarget;
        size_t last = 0;
        for (size_t n = 0; n < out.frames(); ++n) {
            EXPECT_TRUE(std::isfinite(out.l[n]) && std::isfinite(out.r[n])) << value << " at " << n;
            EXPECT_LE(std::max(std::fabs(out.l[n]), std::fabs(out.r[n])), ceiling) << value << " at " << n;
            if (std::fabs(out.l[n] - reference.l[n]) > 1e-3f || std::fabs(out.r[n] - reference.r[n]) > 1e-3f) last = n;
        }
        EXPECT_LT(last, static_cast<size_t>(1.7 * rate)) << value << ": not recovered 0.7 s after the spike";
        EXPECT_TRUE(std::isfinite(e->outputLoudness.shortTerm));
    };
    for (float huge : {1e6f, 1e30f, FLT_MAX, -FLT_MAX}) recovery(huge);
}

} // namespace
