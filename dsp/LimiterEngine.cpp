#include "dsp/LimiterEngine.h"

#include <algorithm>
#include <cmath>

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

float LimiterEngine::parameter(uint32_t index) const {
    // Hosts may store anything; a value without a number gets the default, an infinite one the
    // end of the range it points to, so that no control target turns into NaN or infinity.
    const float value = params[index];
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

    // 2. Band delay (Nb - 1) plus output delay (Nf + 30).
    latency = nb + nf + 29;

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
    // stand; the first control block recomputes them.
    updateControlTargets();

    // 12. Clear the remaining signal state and the readings. The history rings stay.
    for (BandLimiter& band : bands) band.reductionAverageDb = 0.0f;
    finalReductionAverageDb = 0.0f;
    for (int c = 0; c < 2; ++c) {
        limiterDetector[c].reset();
        outputDetector[c].reset();
    }
    for (auto& channel : sumLowPass)
        for (Biquad& section : channel) section.clearState();
    eqGainTarget = 1.0f;
    eqGain.current = 1.0f;
    historyCount = 0;
    historyInputPeak = 0.0f;
    historyOutputPeak = 0.0f;
    for (float& r : historyBandReduction) r = 0.0f;
    historyFinalReduction = 0.0f;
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

void LimiterEngine::updateControlTargets() {
    const float c = parameter(kParamCeiling);
    if (c > -3.0f) {
        ceilingTarget = c >= 0.0f ? 1.0f : dbToGain(c);
    } else {
        ceilingTarget = dbToGain(-3.0f);
    }
    inputGainTarget = dbToGain(macroPushDb(parameter(kParamQuellor)) + parameter(kParamInput));

    bool anySolo = false;
    for (uint32_t b = 0; b < 3; ++b) anySolo = anySolo || isOn(parameter(bandParameter(b, kBandSolo)));

    for (uint32_t b = 0; b < 3; ++b) {
        BandLimiter& band = bands[b];
        band.activeTarget = isOn(parameter(bandParameter(b, kBandBypass))) ? 0.0f : 1.0f;

        const float level = parameter(bandParameter(b, kBandLevel));
        const bool audible = !anySolo || isOn(parameter(bandParameter(b, kBandSolo)));
        band.levelTarget = audible ? std::exp((0.05f * level) * 2.3025851f) : 0.0f;

        const float drive = parameter(bandParameter(b, kBandDrive));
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

        band.releaseCoef = releaseCoefficient(parameter(bandParameter(b, kBandRelease)),
                                              isOn(parameter(bandParameter(b, kBandAuto))),
                                              band.reductionAverageDb, sampleRate);
    }

    finalReleaseCoef = releaseCoefficient(parameter(kParamRelease), isOn(parameter(kParamAutoRelease)),
                                          finalReductionAverageDb, sampleRate);
    deltaTarget = isOn(parameter(kParamDelta)) ? 1.0f : 0.0f;
    equalOnTarget = isOn(parameter(kParamEqual)) ? 1.0f : 0.0f;
}

void LimiterEngine::designCrossover(double f1, double f2) {
    // f2 stays below 0.45 fs and f1 below half of that, so every section keeps a valid design.
    f2 = f2 < 0.45 * sampleRate ? f2 : 0.45 * sampleRate;
    f1 = f1 < 0.225 * sampleRate ? f1 : 0.225 * sampleRate;
    for (auto& s : crossover) {
        designLowPass(s[0], f1, sampleRate, kCrossoverDamping);
        designLowPass(s[1], f1, sampleRate, kCrossoverDamping);
        designHighPass(s[2], f1, sampleRate, kCrossoverDamping);
        designHighPass(s[3], f1, sampleRate, kCrossoverDamping);
        designLowPass(s[4], f2, sampleRate, kCrossoverDamping);
        designLowPass(s[5], f2, sampleRate, kCrossoverDamping);
        designHighPass(s[6], f2, sampleRate, kCrossoverDamping);
        designHighPass(s[7], f2, sampleRate, kCrossoverDamping);
        designAllPass(s[8], f2, sampleRate, kCrossoverDamping);
    }
}

// The crossover parameters are frequencies: outside their declared range (or without a number)
// the logarithms below would turn the filters unstable or into NaN, so they are held to it.
void LimiterEngine::startCrossover() {
    const float xlow = clampToRange(params[kParamXoverLow], kParamXoverLow);
    const float xhigh = clampToRange(params[kParamXoverHigh], kParamXoverHigh);
    const float t2 = std::log(std::max(1.5f * xlow, xhigh));
    logCrossoverLow.current = std::log(xlow);
    logCrossoverHigh.current = t2 + (std::log(xhigh) - t2) * logCrossoverHigh.coefficient;
    designCrossover(static_cast<double>(xlow), static_cast<double>(std::exp(logCrossoverHigh.current)));
}

void LimiterEngine::updateCrossover() {
    const float xlow = clampToRange(params[kParamXoverLow], kParamXoverLow);
    const float xhigh = clampToRange(params[kParamXoverHigh], kParamXoverHigh);
    const float f1 = std::exp(logCrossoverLow.tick(std::log(xlow)));
    const float f2 = std::exp(logCrossoverHigh.tick(std::log(std::max(1.5f * xlow, xhigh))));
    designCrossover(static_cast<double>(f1), static_cast<double>(f2));
}

void LimiterEngine::flushFilterStates() {
    for (auto& channel : crossover)
        for (Biquad& section : channel) section.flush();
    for (auto& channel : sumLowPass)
        for (Biquad& section : channel) section.flush();
    outputLoudness.flush();
    inputLoudness.flush();
}

void LimiterEngine::process(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
    if (!buffersReady) {
        // A failed prepare left rings unallocated: stay silent until a prepare succeeds.
        for (uint32_t i = 0; i < frames; ++i) {
            outL[i] = 0.0f;
            outR[i] = 0.0f;
        }
        return;
    }

    // INTERIM PATH, until the band stage and the final limiter arrive: the input passes through
    // the band delay (Nb - 1) and the output delay (Nf + 30), exactly the latency the host is told,
    // so the processor's dry path and latency compensation line up already. The meters it feeds
    // (peaks, both loudness meters) are those of the full path.
    float inPeak[2] = {0.0f, 0.0f};
    float outPeak[2] = {0.0f, 0.0f};
    for (uint32_t i = 0; i < frames; ++i) {
        const float l = inL[i];
        const float r = inR[i];
        inPeak[0] = std::max(inPeak[0], std::fabs(l));
        inPeak[1] = std::max(inPeak[1], std::fabs(r));
        inputLoudness.addSample(l, r);
        const float yl = sumDelay[0].tick(bands[0].clippedDelay[0].tick(l));
        const float yr = sumDelay[1].tick(bands[0].clippedDelay[1].tick(r));
        outL[i] = yl;
        outR[i] = yr;
        outPeak[0] = std::max(outPeak[0], std::fabs(yl));
        outPeak[1] = std::max(outPeak[1], std::fabs(yr));
        outputLoudness.addSample(yl, yr);
    }

    const float decay = std::pow(meterDecay, static_cast<float>(frames));
    const float callPeak[4] = {inPeak[0], inPeak[1], outPeak[0], outPeak[1]};
    for (int i = 0; i < 4; ++i) peakMeter[i] = std::max(peakMeter[i] * decay, callPeak[i]);
    for (float& r : reductionMeter) r = 0.0f;

    flushFilterStates();
}
