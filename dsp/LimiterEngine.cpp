#include "dsp/LimiterEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/BiquadPair.h"
#include "dsp/FloatRun.h"
#include "dsp/RelaxedAccess.h"
#include "dsp/RoundedMath.h"
#include "dsp/SoftClip.h"

namespace {

constexpr double kCrossoverDamping = 0.7071067811865475;
constexpr double kSumLowPassAngle = 2.9530970943744053; // 2 pi x 0.47: the same at every rate
constexpr double kSumLowPassDamping0 = 0.5 * 1.8477590655217213;
constexpr double kSumLowPassDamping1 = 0.5 * 0.7653668441552379;

// Beyond this the final lookahead and its rings would no longer fit 32-bit lengths.
constexpr double kLargestLookahead = 1073741824.0;

double roundHalfAway(double x) {
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

float pole(double k, double sampleRate) {
    return static_cast<float>(std::exp(-k / sampleRate));
}

float dbToGain(float db) {
    return std::exp(db * 0.05f * 2.3025851f);
}

// The states stay: a frequency change does not clear the filter.
void copyCoefficients(Biquad& to, const Biquad& from) {
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}

bool isOn(float value) {
    return value > 0.5f;
}

float clampToRange(float value, uint32_t index) {
    const ParameterInfo& info = kParameterTable[index];
    if (std::isnan(value)) return info.def;
    return value < info.min ? info.min : (value > info.max ? info.max : value);
}

} // namespace

LimiterEngine::LimiterEngine() {
    for (uint32_t i = 0; i < kInputParameterCount; ++i) params[i] = kParameterTable[i].def;
}

float LimiterEngine::loadParameter(uint32_t index) const {
    // Written by the processor from any thread, one whole word at a time.
    return relaxedLoad(params[index]);
}

float LimiterEngine::admittedParameter(uint32_t index, float value) const {
    // Hosts may store anything; a value without a number gets the default, an infinite one the
    // end of the range it points to, so that no control target turns into NaN or infinity.
    if (std::isfinite(value)) return value;
    return std::isnan(value) ? kParameterTable[index].def : clampToRange(value, index);
}

bool LimiterEngine::prepare(double rate) {
    // 1. Rate and lookahead lengths.
    const bool usable = rate > 1000.0 && std::isfinite(rate) && roundHalfAway(0.001 * rate) <= kLargestLookahead;
    if (usable) {
        sampleRate = rate;
        const double nb = roundHalfAway(0.0005 * rate);
        const double nf = roundHalfAway(0.001 * rate);
        bandLookahead = nb > 2.0 ? static_cast<uint32_t>(nb) : 2u;
        finalLookahead = nf > 2.0 ? static_cast<uint32_t>(nf) : 2u;
    } else {
        sampleRate = 48000.0;
        bandLookahead = 24;
        finalLookahead = 48;
    }
    const uint32_t nb = bandLookahead;
    const uint32_t nf = finalLookahead;

    // 2. Band delay (Nb - 1) plus output delay (Nf + 30). The editor reads it from its own thread.
    relaxedStore(latency, nb + nf + 29);

    // After the first failed allocation no further one is tried.
    bool ok = true;

    // 3. Band buffers and the band smoothing poles (30 ms).
    const float controlPole = pole(33.333333333333336, sampleRate);
    for (BandLimiter& band : bands) {
        for (int c = 0; c < 2; ++c) {
            ok = ok && band.gain[c].reset(nb);
            ok = ok && band.clippedDelay[c].reset(nb - 1);
            ok = ok && band.preClipDelay[c].reset(nb - 1);
        }
        band.active.coefficient = controlPole;
        band.level.coefficient = controlPole;
        band.drive.coefficient = controlPole;
        band.character.coefficient = controlPole;
    }

    // 4. Final gain computer.
    ok = ok && finalGain.reset(nf);

    // 5. The 0.47 fs low-pass on the band sum, a fourth-order Butterworth.
    for (auto& channel : sumLowPass) {
        designLowPassAngle(channel[0], kSumLowPassAngle, kSumLowPassDamping0);
        designLowPassAngle(channel[1], kSumLowPassAngle, kSumLowPassDamping1);
    }

    // 6. Output delays.
    for (int c = 0; c < 2; ++c) {
        ok = ok && limiterDelay[c].reset(nf + 30);
        ok = ok && deltaDelay[c].reset(nf + 30);
        ok = ok && sumDelay[c].reset(nf + 30);
    }

    // 7. Poles that depend on the rate alone.
    inputGain.coefficient = controlPole;
    ceiling.coefficient = controlPole;
    equalOn.coefficient = controlPole;
    eqGain.coefficient = pole(2.0, sampleRate);
    delta.coefficient = pole(50.0, sampleRate);
    logCrossoverLow.coefficient = pole(1066.6666666666667, sampleRate);
    logCrossoverHigh.coefficient = pole(1066.6666666666667, sampleRate);
    reductionAverageCoef = pole(1.0, sampleRate);
    meterDecay = pole(3.3333333333333335, sampleRate);

    // 8. One history record per 10 ms.
    historyStep = static_cast<uint32_t>(roundHalfAway(0.01 * sampleRate));

    // 9. Loudness meters start over.
    outputLoudness.prepare(sampleRate);
    inputLoudness.prepare(sampleRate);

    // 10. Crossover from cleared states.
    for (auto& channel : crossover)
        for (Biquad& section : channel) section.clearState();
    startCrossover();

    // 11. Control targets from the current parameters. The release poles use the averages as they
    // stand; the first control block recomputes them. The rate may have changed: nothing computed
    // before counts.
    targetsComputed = false;
    for (ReleasePoleMemo& memo : releaseMemo) memo.valid = false;
    updateControlTargets();

    // 12. Clear the remaining signal state and the readings. The history rings stay.
    for (BandLimiter& band : bands) band.reductionAverageDb = 0.0f;
    finalReductionAverageDb = 0.0f;
    for (int c = 0; c < 2; ++c) {
        limiterDetector[c].reset();
        outputDetector[c].reset();
    }
    // The shared interpolation table is built on first use; using it here keeps that build off
    // the audio thread whenever the host prepares on its main thread. The processor is asked for
    // its instruction sets here too, once, and never while samples flow.
    (void)TruePeakDetector::kernel();
    truePeakPath = useBaselinePath ? SimdPath::Baseline : widestSimdPath();
    for (auto& channel : sumLowPass)
        for (Biquad& section : channel) section.clearState();
    eqGainTarget = 1.0f;
    eqGain.current = 1.0f;
    startHistoryRecord();
    for (float& p : peakMeter) p = 0.0f;
    for (float& r : reductionMeter) r = 0.0f;
    truePeakMax = 0.0f;

    // 13. No control ramps when processing starts.
    for (BandLimiter& band : bands) {
        band.active.current = band.activeTarget;
        band.level.current = band.levelTarget;
        band.drive.current = band.driveTarget;
        band.character.current = band.characterTarget;
    }
    inputGain.current = inputGainTarget;
    ceiling.current = ceilingTarget;
    delta.current = deltaTarget;
    equalOn.current = equalOnTarget;

    // Out of memory: give back everything rather than keep a half-sized engine, so that the next
    // prepare starts from nothing and the host gets the memory back meanwhile.
    if (!ok) releaseBuffers();
    buffersReady = ok;
    return ok;
}

void LimiterEngine::releaseBuffers() {
    for (BandLimiter& band : bands) {
        for (int c = 0; c < 2; ++c) {
            band.gain[c].boxRing.release();
            band.gain[c].dequeValues.release();
            band.gain[c].dequeStamps.release();
            band.clippedDelay[c].buffer.release();
            band.preClipDelay[c].buffer.release();
        }
    }
    finalGain.boxRing.release();
    finalGain.dequeValues.release();
    finalGain.dequeStamps.release();
    for (int c = 0; c < 2; ++c) {
        limiterDelay[c].buffer.release();
        deltaDelay[c].buffer.release();
        sumDelay[c].buffer.release();
    }
}

float LimiterEngine::releasePole(ReleasePoleMemo& memo, float releaseMs, bool autoRelease, float reductionAverageDb) {
    // The pole depends on these three and the rate alone; at rest, and with auto release while the
    // average holds still, the last one is still right and the exponential can be skipped.
    const float average = autoRelease ? reductionAverageDb : 0.0f;
    if (!memo.valid || std::memcmp(&memo.releaseMs, &releaseMs, sizeof releaseMs) != 0 || memo.autoRelease != autoRelease ||
        std::memcmp(&memo.average, &average, sizeof average) != 0) {
        memo.pole = releaseCoefficient(releaseMs, autoRelease, reductionAverageDb, sampleRate);
        memo.releaseMs = releaseMs;
        memo.autoRelease = autoRelease;
        memo.average = average;
        memo.valid = true;
    }
    return memo.pole;
}

void LimiterEngine::updateControlTargets() {
    // One snapshot of the parameters: when it is the one the targets were last computed from,
    // they stand (they depend on the parameters alone), and only the release poles, which follow
    // the reduction averages, are brought up to date.
    float now[kInputParameterCount];
    for (uint32_t i = 0; i < kInputParameterCount; ++i) now[i] = loadParameter(i);
    const bool same = targetsComputed && std::memcmp(now, targetParams, sizeof now) == 0;
    std::memcpy(targetParams, now, sizeof now);
    targetsComputed = true;
    const auto parameter = [this](uint32_t index) { return admittedParameter(index, targetParams[index]); };
    for (uint32_t b = 0; b < 3; ++b) {
        BandLimiter& band = bands[b];
        band.releaseCoef = releasePole(releaseMemo[b], parameter(bandParameter(b, kBandRelease)),
                                       isOn(parameter(bandParameter(b, kBandAuto))), band.reductionAverageDb);
    }
    finalReleaseCoef = releasePole(releaseMemo[3], parameter(kParamRelease), isOn(parameter(kParamAutoRelease)),
                                   finalReductionAverageDb);
    if (same) return;

    const float c = parameter(kParamCeiling);
    if (c > -3.0f) {
        ceilingTarget = c >= 0.0f ? 1.0f : dbToGain(c);
    } else {
        ceilingTarget = dbToGain(-3.0f);
    }
    // Input, drive and level are held to their declared ranges: a host may send any number, and
    // far beyond them the gains would overflow into infinity and leave the output without a
    // number until the next activation. Inside the ranges every gain of the chain fits a float.
    inputGainTarget = dbToGain(macroPushDb(parameter(kParamQuellor)) + clampToRange(parameter(kParamInput), kParamInput));

    bool anySolo = false;
    for (uint32_t b = 0; b < 3; ++b) anySolo = anySolo || isOn(parameter(bandParameter(b, kBandSolo)));

    for (uint32_t b = 0; b < 3; ++b) {
        BandLimiter& band = bands[b];
        band.activeTarget = isOn(parameter(bandParameter(b, kBandBypass))) ? 0.0f : 1.0f;

        const float level = clampToRange(parameter(bandParameter(b, kBandLevel)), bandParameter(b, kBandLevel));
        const bool audible = !anySolo || isOn(parameter(bandParameter(b, kBandSolo)));
        band.levelTarget = audible ? std::exp((0.05f * level) * 2.3025851f) : 0.0f;

        const float drive = clampToRange(parameter(bandParameter(b, kBandDrive)), bandParameter(b, kBandDrive));
        band.driveTarget = std::exp((0.05f * drive) * 2.3025851f);

        const float character = parameter(bandParameter(b, kBandCharacter));
        const float f = character * 0.01f;
        if (f > 0.0f && character < 100.0f) {
            band.characterTarget = std::exp(((1.0f - f) * 0.6f) * 2.3025851f);
        } else if (character >= 100.0f) {
            band.characterTarget = 1.0f;
        } else {
            band.characterTarget = std::exp(0.6f * 2.3025851f);
        }

        const float link = parameter(bandParameter(b, kBandLink));
        const float l = link * 0.01f;
        if (l > 0.0f && link < 100.0f) {
            band.link = l;
        } else {
            band.link = link >= 100.0f ? 1.0f : 0.0f;
        }
    }

    deltaTarget = isOn(parameter(kParamDelta)) ? 1.0f : 0.0f;
    equalOnTarget = isOn(parameter(kParamEqual)) ? 1.0f : 0.0f;
}

void LimiterEngine::designCrossover(double f1, double f2) {
    // f2 stays below 0.45 fs and f1 below half of that, so every section keeps a valid design.
    f2 = f2 < 0.45 * sampleRate ? f2 : 0.45 * sampleRate;
    f1 = f1 < 0.225 * sampleRate ? f1 : 0.225 * sampleRate;
    // The design depends on the two frequencies and the rate alone, and the rate changes only in
    // prepare, which starts a fresh design.
    if (crossoverDesigned && f1 == designedLow && f2 == designedHigh) return;
    designedLow = f1;
    designedHigh = f2;
    crossoverDesigned = true;
    // Five distinct designs; the twin sections and the other channel take copies, which are the
    // same numbers and spare the sines and cosines.
    Biquad* s0 = crossover[0];
    designLowPass(s0[0], f1, sampleRate, kCrossoverDamping);
    designHighPass(s0[2], f1, sampleRate, kCrossoverDamping);
    designLowPass(s0[4], f2, sampleRate, kCrossoverDamping);
    designHighPass(s0[6], f2, sampleRate, kCrossoverDamping);
    designAllPass(s0[8], f2, sampleRate, kCrossoverDamping);
    copyCoefficients(s0[1], s0[0]);
    copyCoefficients(s0[3], s0[2]);
    copyCoefficients(s0[5], s0[4]);
    copyCoefficients(s0[7], s0[6]);
    for (int i = 0; i < 9; ++i) copyCoefficients(crossover[1][i], s0[i]);
}

// The crossover parameters are frequencies: outside their declared range (or without a number)
// the logarithms below would turn the filters unstable or into NaN, so they are held to it.
void LimiterEngine::startCrossover() {
    crossoverDesigned = false;
    const float xlow = clampToRange(loadParameter(kParamXoverLow), kParamXoverLow);
    const float xhigh = clampToRange(loadParameter(kParamXoverHigh), kParamXoverHigh);
    const float t2 = std::log(std::max(1.5f * xlow, xhigh));
    logCrossoverLow.current = std::log(xlow);
    logCrossoverHigh.current = t2 + (std::log(xhigh) - t2) * logCrossoverHigh.coefficient;
    designCrossover(static_cast<double>(xlow), static_cast<double>(std::exp(logCrossoverHigh.current)));
}

void LimiterEngine::updateCrossover() {
    const float xlow = clampToRange(loadParameter(kParamXoverLow), kParamXoverLow);
    const float xhigh = clampToRange(loadParameter(kParamXoverHigh), kParamXoverHigh);
    const float f1 = std::exp(logCrossoverLow.tick(std::log(xlow)));
    const float f2 = std::exp(logCrossoverHigh.tick(std::log(std::max(1.5f * xlow, xhigh))));
    designCrossover(static_cast<double>(f1), static_cast<double>(f2));
}

void LimiterEngine::splitBlock(const float raw[2][kControlBlockFrames], const float* gainNow, uint32_t n,
                              float split[3][2][kControlBlockFrames]) {
    // Each of the nine sections with both channels in one pair of doubles, so that no lane moves
    // between the sections of a chain; the high-pass branch at f1 stays in double on its way into
    // the split at f2, and only the three bands leave as floats.
    typedef BiquadPair::Lanes Lanes;
    BiquadPair section[9];
    for (int k = 0; k < 9; ++k) section[k].load(crossover[0][k], crossover[1][k]);
    for (uint32_t i = 0; i < n; ++i) {
        const Lanes v = {static_cast<double>(raw[0][i] * gainNow[i]), static_cast<double>(raw[1][i] * gainNow[i])};
        const Lanes low = section[8].tick(section[1].tick(section[0].tick(v)));
        const Lanes h = section[3].tick(section[2].tick(v));
        const Lanes mid = section[5].tick(section[4].tick(h));
        const Lanes high = section[7].tick(section[6].tick(h));
        for (int ch = 0; ch < 2; ++ch) {
            split[0][ch][i] = static_cast<float>(low[ch]);
            split[1][ch][i] = static_cast<float>(mid[ch]);
            split[2][ch][i] = static_cast<float>(high[ch]);
        }
    }
    for (int k = 0; k < 9; ++k) section[k].storeStates(crossover[0][k], crossover[1][k]);
}

void LimiterEngine::flushFilterStates() {
    for (auto& channel : crossover)
        for (Biquad& section : channel) section.flush();
    for (auto& channel : sumLowPass)
        for (Biquad& section : channel) section.flush();
    outputLoudness.flush();
    inputLoudness.flush();
}


namespace {

// Gain reductions in dB of n (at most one control block of) gains of at most 1, each floored at
// 1e-6 (120 dB), the logarithms side by side. Unity needs no logarithm and reads +0 rather
// than -0.
void reductionDbBlock(const float* gain, uint32_t n, float* out) {
    // Blocks at unity need no logarithm (most of them, where nothing limits).
    int below = 0;
    for (uint32_t i = 0; i < n; ++i) below |= gain[i] < 1.0f;
    if (below == 0) {
        fillRun(out, n, 0.0f);
        return;
    }
    float floored[kControlBlockFrames];
    for (uint32_t i = 0; i < n; ++i) floored[i] = std::max(gain[i], 1e-6f);
    log10RoundedBlock(floored, n, floored);
    for (uint32_t i = 0; i < n; ++i) {
        // A select the compiler can run four at a time, as the branch in reductionDb cannot.
        const float db = -20.0f * floored[i];
        out[i] = gain[i] < 1.0f ? db : 0.0f;
    }
}

// The same for one gain.
float reductionDb(float gain) {
    float db;
    reductionDbBlock(&gain, 1, &db);
    return db;
}

// What the engine takes in: a sample without a number, or an infinite one, is silence, so that it
// cannot poison the filter states and limiter memories until the next activation. Beyond 1e30
// (600 dB above full scale) a finite sample is held there: with every gain of the chain applied
// it still fits a float, so no stage can overflow into infinity.
float admitted(float x) {
    constexpr float kLargest = 1e30f;
    if (std::fabs(x) <= kLargest) return x;
    return std::isnan(x) || std::isinf(x) ? 0.0f : std::copysign(kLargest, x);
}

} // namespace

void LimiterEngine::runBand(BandLimiter& band, const float* const x[2], const float* ceilingNow, uint32_t n,
                            float* const sum[2], float* const deltaSum[2], float& callMinimum, float* historyGain,
                            float* limiterReductionDb) {
    constexpr uint32_t kN = kControlBlockFrames;
    float act[kN], lvl[kN], drv[kN], chr[kN], q[kN];
    float u[2][kN], c[2][kN], linked[2][kN];
    band.active.tickBlock(band.activeTarget, n, act);
    band.level.tickBlock(band.levelTarget, n, lvl);
    band.drive.tickBlock(band.driveTarget, n, drv);
    band.character.tickBlock(band.characterTarget, n, chr);
    // Drive first, for the whole block: plain arithmetic the compiler can run four frames at a
    // time. Only the samples beyond the knee need the curve, and most blocks have none.
    float threshold[kN];
    int anyBeyondKnee = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const float effectiveDrive = (drv[i] - 1.0f) * act[i] + 1.0f;
        threshold[i] = chr[i] * ceilingNow[i];
        const float knee = softClipShape(threshold[i]).knee;
        for (int ch = 0; ch < 2; ++ch) {
            const float driven = x[ch][i] * effectiveDrive;
            u[ch][i] = driven;
            c[ch][i] = driven;
            anyBeyondKnee |= std::fabs(driven) > knee;
        }
        q[i] = 1.0f;
    }
    if (anyBeyondKnee != 0) {
        // The shoulder's hyperbolic tangents for the whole block at once; then every sample is
        // worked out, channel by channel, and those beyond the knee kept: loops without a branch
        // on the signal. A bypassed band fades the clipper out with act. The smaller of the
        // channels' clip ratios does not depend on their order.
        for (int ch = 0; ch < 2; ++ch) {
            float shoulder[kN];
            for (uint32_t i = 0; i < n; ++i) shoulder[i] = softClipShoulderArgument(std::fabs(u[ch][i]), softClipShape(threshold[i]));
            tanhRoundedBlock(shoulder, n, shoulder);
            for (uint32_t i = 0; i < n; ++i) {
                const SoftClipShape shape = softClipShape(threshold[i]);
                const float driven = u[ch][i];
                const float magnitude = std::fabs(driven);
                const float clippedSample = driven + (softClipShoulder(driven, shape, shoulder[i]) - driven) * act[i];
                const float clipped = std::fabs(clippedSample);
                const bool beyond = magnitude > shape.knee;
                c[ch][i] = beyond ? clippedSample : driven;
                const bool lowered = beyond && magnitude > clipped + 1e-9f;
                q[i] = lowered ? std::min(q[i], std::min(clipped / magnitude, 1.0f)) : q[i];
            }
        }
    }

    // The band limiter holds the band at the ceiling itself, not at the clip threshold. Below the
    // ceiling the quotient is the ceiling (never 0) over itself, exactly 1, so that the choice is
    // a select before one division rather than a branch.
    const float unlinked = 1.0f - band.link;
    for (uint32_t i = 0; i < n; ++i) {
        const float clipped0 = std::fabs(c[0][i]);
        const float clipped1 = std::fabs(c[1][i]);
        const float r0 = ceilingNow[i] / (clipped0 > ceilingNow[i] ? clipped0 : ceilingNow[i]);
        const float r1 = ceilingNow[i] / (clipped1 > ceilingNow[i] ? clipped1 : ceilingNow[i]);
        const float rmin = std::min(r0, r1);
        linked[0][i] = unlinked * (r0 - rmin) + rmin;
        linked[1][i] = unlinked * (r1 - rmin) + rmin;
    }

    float bandMin[kN];
    fillRun(bandMin, n, 1.0f);
    // Fully linked, both gain computers get the same requirements; while their states match as
    // well, one works and the other takes over its state, which is what its own ticks would give.
    float g[2][kN];
    if (std::memcmp(linked[0], linked[1], sizeof(float) * n) == 0 && band.gain[1].sameStateAs(band.gain[0])) {
        band.gain[0].tickBlock(linked[0], n, band.releaseCoef, g[0]);
        band.gain[1].copyStateFrom(band.gain[0]);
        std::memcpy(g[1], g[0], sizeof(float) * n);
    } else {
        for (int ch = 0; ch < 2; ++ch) band.gain[ch].tickBlock(linked[ch], n, band.releaseCoef, g[ch]);
    }
    for (int ch = 0; ch < 2; ++ch) {
        float dc[kN], du[kN];
        band.clippedDelay[ch].tickBlock(c[ch], dc, n);
        band.preClipDelay[ch].tickBlock(u[ch], du, n);
        for (uint32_t i = 0; i < n; ++i) {
            const float e = (g[ch][i] - 1.0f) * act[i] + 1.0f;
            bandMin[i] = std::min(bandMin[i], e);
            const float y = e * dc[i];
            sum[ch][i] = lvl[i] * y + sum[ch][i];
            deltaSum[ch][i] = (du[i] - y) * lvl[i] + deltaSum[ch][i];
        }
    }

    // Auto release follows the limiter alone; the meters show limiter and clipper together.
    reductionDbBlock(bandMin, n, limiterReductionDb);
    for (uint32_t i = 0; i < n; ++i) {
        // With q = 1, m is bandMin itself and its reduction the limiter's: the history takes m
        // either way.
        const float m = bandMin[i] * q[i];
        callMinimum = std::min(callMinimum, m);
        historyGain[i] = m;
    }
}

void LimiterEngine::updateEqualLoudnessTarget() {
    const float in = inputLoudness.shortTerm;
    const float out = outputLoudness.shortTerm;
    if (!(in > -60.0f && out > -60.0f)) return;
    const float d = in - out;
    if (d > -24.0f && d < 6.0f) {
        eqGainTarget = dbToGain(d);
    } else if (d >= 6.0f) {
        eqGainTarget = 1.9952624f;
    } else {
        eqGainTarget = dbToGain(-24.0f);
    }
}

// One control block, stage by stage: each stage runs over the whole block before the next one
// starts. No later stage feeds an earlier one within a block (the loudness meters and the
// reduction averages act only at the next block start), so every value is the one a
// sample-by-sample pass would give, and each stage gets a tight loop of its own.
void LimiterEngine::runControlBlock(const float* inL, const float* inR, float* outL, float* outR, uint32_t n,
                                    CallReadings& call) {
    float raw[2][kControlBlockFrames];
    float gainNow[kControlBlockFrames];
    float ceilingNow[kControlBlockFrames];
    float inputPeak[kControlBlockFrames];
    inputGain.tickBlock(inputGainTarget, n, gainNow);
    ceiling.tickBlock(ceilingTarget, n, ceilingNow);
    for (uint32_t i = 0; i < n; ++i) {
        raw[0][i] = admitted(inL[i]);
        raw[1][i] = admitted(inR[i]);
        const float absL = std::fabs(raw[0][i]);
        const float absR = std::fabs(raw[1][i]);
        call.peak[0] = std::max(call.peak[0], absL);
        call.peak[1] = std::max(call.peak[1], absR);
        inputPeak[i] = std::max(absL, absR);
    }

    float split[3][2][kControlBlockFrames];
    splitBlock(raw, gainNow, n, split);

    // The bands add into the sums in the order low, mid, high at every sample, as one pass would.
    float sum[2][kControlBlockFrames] = {};
    float deltaSum[2][kControlBlockFrames] = {};
    float bandGain[3][kControlBlockFrames];
    float bandReductionDb[3][kControlBlockFrames];
    float* const sums[2] = {sum[0], sum[1]};
    float* const deltaSums[2] = {deltaSum[0], deltaSum[1]};
    for (int b = 0; b < 3; ++b) {
        const float* const x[2] = {split[b][0], split[b][1]};
        runBand(bands[b], x, ceilingNow, n, sums, deltaSums, call.bandMin[b], bandGain[b], bandReductionDb[b]);
    }

    float smooth[2][kControlBlockFrames];
    float truePeak[2][kControlBlockFrames];
    {
        // Both channels' sections in one pair each, the signal in double between the two.
        BiquadPair first, second;
        first.load(sumLowPass[0][0], sumLowPass[1][0]);
        second.load(sumLowPass[0][1], sumLowPass[1][1]);
        for (uint32_t i = 0; i < n; ++i) {
            const BiquadPair::Lanes y = second.tick(first.tick(BiquadPair::Lanes{static_cast<double>(sum[0][i]), static_cast<double>(sum[1][i])}));
            smooth[0][i] = static_cast<float>(y[0]);
            smooth[1][i] = static_cast<float>(y[1]);
        }
        first.storeStates(sumLowPass[0][0], sumLowPass[1][0]);
        second.storeStates(sumLowPass[0][1], sumLowPass[1][1]);
    }
    for (int ch = 0; ch < 2; ++ch) limiterDetector[ch].measureBlock(smooth[ch], n, truePeak[ch], truePeakPath);

    // Final limiter, linked across the channels, aiming 0.1 dB under the ceiling so that what the
    // detector misses between its points stays below it.
    // Under the threshold the quotient is the threshold (never 0) over itself, exactly 1, which
    // leaves g as it is: a select before the division instead of a branch on the signal.
    float required[kControlBlockFrames];
    for (uint32_t i = 0; i < n; ++i) {
        const float thr = 0.9886f * ceilingNow[i];
        float g = 1.0f;
        for (int ch = 0; ch < 2; ++ch) {
            const float tp = truePeak[ch][i];
            g = std::min(g, thr / (tp > thr ? tp : thr));
        }
        required[i] = g;
    }
    float finalGainNow[kControlBlockFrames];
    finalGain.tickBlock(required, n, finalReleaseCoef, finalGainNow);
    float finalReduction[kControlBlockFrames];
    float factor[kControlBlockFrames];
    float deltaAmount[kControlBlockFrames];
    float equalNow[kControlBlockFrames];
    float eqGainNow[kControlBlockFrames];
    equalOn.tickBlock(equalOnTarget, n, equalNow);
    delta.tickBlock(deltaTarget, n, deltaAmount);
    eqGain.tickBlock(eqGainTarget, n, eqGainNow);
    // The four running reduction averages (three band limiters, the final limiter) advance side by
    // side: each is a chain of dependent steps, and one loop lets them overlap. Nothing reads them
    // before the next block's control targets.
    float averageDb[4] = {bands[0].reductionAverageDb, bands[1].reductionAverageDb, bands[2].reductionAverageDb,
                          finalReductionAverageDb};
    const float averageCoef = reductionAverageCoef;
    reductionDbBlock(finalGainNow, n, finalReduction);
    for (uint32_t i = 0; i < n; ++i) {
        const float fg = finalGainNow[i];
        const float vf = finalReduction[i];
        for (int b = 0; b < 3; ++b) {
            const float v = bandReductionDb[b][i];
            averageDb[b] = (averageDb[b] - v) * averageCoef + v;
        }
        averageDb[3] = (averageDb[3] - vf) * averageCoef + vf;
        call.finalMin = std::min(call.finalMin, fg);

        factor[i] = (eqGainNow[i] - 1.0f) * equalNow[i] + 1.0f;
    }
    for (int b = 0; b < 3; ++b) bands[b].reductionAverageDb = averageDb[b];
    finalReductionAverageDb = averageDb[3];

    float limited[2][kControlBlockFrames];
    float* const out[2] = {outL, outR};
    for (int ch = 0; ch < 2; ++ch) {
        float delayed[kControlBlockFrames], dD[kControlBlockFrames], dS[kControlBlockFrames];
        limiterDelay[ch].tickBlock(smooth[ch], delayed, n);
        deltaDelay[ch].tickBlock(deltaSum[ch], dD, n);
        sumDelay[ch].tickBlock(sum[ch], dS, n);
        for (uint32_t i = 0; i < n; ++i) {
            float y = delayed[i] * finalGainNow[i];
            // Written so that even a value without a number would come out inside the ceiling.
            y = y > -ceilingNow[i] ? y : -ceilingNow[i];
            y = y < ceilingNow[i] ? y : ceilingNow[i];
            limited[ch][i] = y;
            out[ch][i] = factor[i] * (((dD[i] + dS[i]) - (y + y)) * deltaAmount[i] + y);
        }
        call.peak[2 + ch] = largestMagnitude(call.peak[2 + ch], limited[ch], n);
    }

    // The estimates are never negative or NaN (at most +infinity).
    for (int ch = 0; ch < 2; ++ch) {
        float outputPeak[kControlBlockFrames];
        outputDetector[ch].measureBlock(limited[ch], n, outputPeak, truePeakPath);
        call.truePeakMax = largestMagnitude(call.truePeakMax, outputPeak, n);
    }
    // The two meters are independent and read only after the block: one pass feeds both.
    addSamplePairs(inputLoudness, raw[0], raw[1], outputLoudness, limited[0], limited[1], n);

    // The history, a run of frames at a time up to the end of each record. The reduction falls as
    // the gain rises (the logarithm is correctly rounded, so it never turns back), so a record's
    // largest band reduction is the reduction of its smallest band gain: one logarithm for a run
    // that lowers that gain, none for the others, the same value as frame by frame.
    for (uint32_t i = 0; i < n;) {
        const uint32_t toRecordEnd = historyStep > historyCount ? historyStep - historyCount : 1u;
        const uint32_t run = std::min(n - i, toRecordEnd);
        for (int b = 0; b < 3; ++b) {
            const float m = smallestValue(historyBandGain[b], bandGain[b] + i, run);
            if (m < historyBandGain[b]) {
                historyBandGain[b] = m;
                historyBandReduction[b] = std::max(historyBandReduction[b], reductionDb(m));
            }
        }
        historyInputPeak = largestMagnitude(historyInputPeak, inputPeak + i, run);
        historyOutputPeak = largestMagnitude(largestMagnitude(historyOutputPeak, limited[0] + i, run), limited[1] + i, run);
        historyFinalReduction = largestMagnitude(historyFinalReduction, finalReduction + i, run);
        historyCount += run;
        i += run;
        if (historyCount >= historyStep) writeHistoryRecord();
    }
}

#if defined(QUELLOR_AVX2_PATH)
// Every call inside is built in here (flatten), so the AVX2 instructions stay in this one function:
// no copy of a shared inline function compiled for AVX2 is left for other code to link to.
__attribute__((target("avx2"), flatten))
#endif
void LimiterEngine::runControlBlockWide(const float* inL, const float* inR, float* outL, float* outR, uint32_t n,
                                        CallReadings& call) {
    runControlBlock(inL, inR, outL, outR, n, call);
}

void LimiterEngine::process(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
    if (!buffersReady) {
        // A failed prepare left rings unallocated: stay silent until a prepare succeeds.
        fillRun(outL, frames, 0.0f);
        fillRun(outR, frames, 0.0f);
        return;
    }

    CallReadings call;
    call.truePeakMax = truePeakMax;
    uint32_t start = 0;
    while (start < frames) {
        const uint32_t n = frames - start > kControlBlockFrames ? kControlBlockFrames : frames - start;
        updateCrossover();
        updateControlTargets();
        if (truePeakPath == SimdPath::Avx2Fma)
            runControlBlockWide(inL + start, inR + start, outL + start, outR + start, n, call);
        else
            runControlBlock(inL + start, inR + start, outL + start, outR + start, n, call);
        updateEqualLoudnessTarget();
        start += n;
    }

    // The peaks rise at once and fall by the per-sample factor over the call; the reductions show
    // the largest of this call alone.
    const float decay = std::pow(meterDecay, static_cast<float>(frames));
    for (int i = 0; i < 4; ++i) relaxedStore(peakMeter[i], std::max(peakMeter[i] * decay, call.peak[i]));
    for (int b = 0; b < 3; ++b) relaxedStore(reductionMeter[b], reductionDb(call.bandMin[b]));
    relaxedStore(reductionMeter[3], reductionDb(call.finalMin));
    relaxedStore(truePeakMax, call.truePeakMax);

    flushFilterStates();
}

void LimiterEngine::startHistoryRecord() {
    historyCount = 0;
    historyInputPeak = 0.0f;
    historyOutputPeak = 0.0f;
    for (float& r : historyBandReduction) r = 0.0f;
    for (float& g : historyBandGain) g = 1.0f;
    historyFinalReduction = 0.0f;
}

void LimiterEngine::writeHistoryRecord() {
    // The audio thread is the only writer, so its own count needs no ordering to read.
    const uint32_t count = history.writeCount.load(std::memory_order_relaxed);
    const uint32_t slot = count & (kHistoryLength - 1);
    // Whole words: an editor that fell far behind may read this slot while it is written.
    relaxedStore(history.inputPeak[slot], historyInputPeak);
    relaxedStore(history.outputPeak[slot], historyOutputPeak);
    for (int b = 0; b < 3; ++b) relaxedStore(history.bandReduction[b][slot], historyBandReduction[b]);
    relaxedStore(history.finalReduction[slot], historyFinalReduction);
    // Publishes the record: an editor that loads the count with acquire ordering sees it whole.
    history.writeCount.store(count + 1, std::memory_order_release);
    startHistoryRecord();
}
