#pragma once
// The whole signal-processing state of one plug-in instance, as a plain record. prepare is the
// only place that allocates; process then runs on this record without allocating.

#include <cstdint>

#include "dsp/BandLimiter.h"
#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/HistoryRing.h"
#include "dsp/LookaheadGain.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/SimdPath.h"
#include "dsp/Smoother.h"
#include "dsp/TruePeakDetector.h"
#include "plugin/ParameterTable.h"

// Frames per control block: targets and crossover designs are refreshed at this rate.
constexpr uint32_t kControlBlockFrames = 32;

struct LimiterEngine {
    float params[kInputParameterCount] = {};
    float peakMeter[4] = {};
    float reductionMeter[4] = {};
    float truePeakMax = 0.0f;
    LoudnessMeter outputLoudness;
    LoudnessMeter inputLoudness;
    HistoryRing history;
    double sampleRate = 0.0;
    uint32_t bandLookahead = 0;
    uint32_t finalLookahead = 0;
    uint32_t latency = 0;
    Biquad crossover[2][9];
    BandLimiter bands[3];
    Biquad sumLowPass[2][2];
    LookaheadGain finalGain;
    TruePeakDetector limiterDetector[2] = {};
    TruePeakDetector outputDetector[2] = {};
    DelayLine limiterDelay[2];
    DelayLine deltaDelay[2];
    DelayLine sumDelay[2];
    Smoother inputGain;
    Smoother ceiling;
    Smoother eqGain;
    Smoother delta;
    Smoother equalOn;
    Smoother logCrossoverLow;
    Smoother logCrossoverHigh;
    float inputGainTarget = 0.0f;
    float ceilingTarget = 0.0f;
    float equalOnTarget = 0.0f;
    float deltaTarget = 0.0f;
    float eqGainTarget = 0.0f;
    float finalReleaseCoef = 0.0f;
    float finalReductionAverageDb = 0.0f;
    float reductionAverageCoef = 0.0f;
    float meterDecay = 0.0f;
    uint32_t historyStep = 0;
    uint32_t historyCount = 0;
    float historyInputPeak = 0.0f;
    float historyOutputPeak = 0.0f;
    float historyBandReduction[3] = {};
    float historyFinalReduction = 0.0f;

    // False until a prepare has sized every buffer; while false, process writes silence and
    // touches no buffer.
    bool buffersReady = false;

    // Set before prepare to keep the engine on the baseline instruction set whatever the processor
    // offers: the reference that the wider path is compared with.
    bool useBaselinePath = false;
    // The path the engine takes (its control blocks and true-peak sums), chosen by prepare.
    SimdPath truePeakPath = SimdPath::Baseline;

private:
    // The crossover frequencies of the last design: once the smoothers have settled, a control
    // block designs the same five sections again, so it can keep the ones it has.
    double designedLow = 0.0;
    double designedHigh = 0.0;
    bool crossoverDesigned = false;
    // The parameters the control targets were last computed from, and whether they were.
    float targetParams[kInputParameterCount] = {};
    bool targetsComputed = false;
    // The last release pole of each band limiter and of the final limiter, with what it came from.
    struct ReleasePoleMemo {
        float releaseMs = 0.0f;
        float average = 0.0f;
        float pole = 0.0f;
        bool autoRelease = false;
        bool valid = false;
    };
    ReleasePoleMemo releaseMemo[4];
    // Smallest band gain (limiter and clipper together) of the history record being gathered.
    float historyBandGain[3] = {1.0f, 1.0f, 1.0f};

public:

    LimiterEngine();
    LimiterEngine(const LimiterEngine&) = delete;
    LimiterEngine& operator=(const LimiterEngine&) = delete;

    // Fits the engine to a sample rate. False when memory ran out: the lengths and latency are
    // still those of the rate, every buffer is released, and process outputs silence until a
    // later prepare succeeds.
    bool prepare(double rate);

    // Inputs and outputs may be the same buffers. Any frame count, 0 included.
    void process(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames);

    // Control-rate targets from params: input gain, ceiling, every band's targets, link and release
    // pole, the final release pole, and the delta and equal-loudness targets. Run at every control
    // block start (after updateCrossover) and once by prepare.
    void updateControlTargets();

    // Advances the crossover frequencies by one control-block step and redesigns both channels.
    void updateCrossover();

    // Raw stereo frames into low, mid and high per channel, each frame after its input gain
    // (gainNow, one per frame). Low passes the all-pass at f2 so that it stays in phase with
    // mid + high. At most kControlBlockFrames frames.
    void splitBlock(const float raw[2][kControlBlockFrames], const float* gainNow, uint32_t n,
                    float split[3][2][kControlBlockFrames]);

    // splitBlock for one frame at the current input gain.
    void splitBands(float left, float right, float low[2], float mid[2], float high[2]) {
        const float raw[2][kControlBlockFrames] = {{left}, {right}};
        const float gainNow = inputGain.current;
        float split[3][2][kControlBlockFrames];
        splitBlock(raw, &gainNow, 1, split);
        for (int c = 0; c < 2; ++c) {
            low[c] = split[0][c][0];
            mid[c] = split[1][c][0];
            high[c] = split[2][c][0];
        }
    }

    // Clears filter states below 1e-20: run after every process call.
    void flushFilterStates();

private:
    // What one process call gathers for the meters.
    struct CallReadings {
        float peak[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float bandMin[3] = {1.0f, 1.0f, 1.0f};
        float finalMin = 1.0f;
        float truePeakMax = 0.0f;
    };

    // One band over n samples of a control block: drive, soft clip, stereo-linked lookahead
    // limiter, level. Adds the band's output to sum and what it took off to deltaSum (per channel),
    // lowers callMinimum to the band's gain and gives the gains whose reductions the history takes,
    // and the limiter's reduction in dB of each frame, which the band's running average takes.
    void runBand(BandLimiter& band, const float* const x[2], const float* ceilingNow, uint32_t n,
                 float* const sum[2], float* const deltaSum[2], float& callMinimum, float* historyGain,
                 float* limiterReductionDb);
    // Up to kControlBlockFrames frames with the targets of this block.
    void runControlBlock(const float* inL, const float* inR, float* outL, float* outR, uint32_t n, CallReadings& call);
    // The same, with everything it calls in this unit built in again for AVX2 (and without fused
    // multiply-add, so every number is the same): for processors on the wider path.
    void runControlBlockWide(const float* inL, const float* inR, float* outL, float* outR, uint32_t n,
                             CallReadings& call);
    // After each control block: the output follows the input's short-term loudness once both
    // meters read something above -60 LUFS.
    void updateEqualLoudnessTarget();
    void writeHistoryRecord();
    void startHistoryRecord();
    void startCrossover();
    void releaseBuffers();
    void designCrossover(double f1, double f2);
    float loadParameter(uint32_t index) const;
    // A loaded parameter value made safe to compute with.
    float admittedParameter(uint32_t index, float value) const;
    float releasePole(ReleasePoleMemo& memo, float releaseMs, bool autoRelease, float reductionAverageDb);
};
