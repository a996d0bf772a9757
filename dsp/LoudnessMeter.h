#pragma once
// Loudness after ITU-R BS.1770 / EBU R128: K-weighting, 100 ms blocks, momentary (400 ms),
// short-term (3 s), gated integrated loudness and loudness range. Gating works on histograms of
// 0.1 LU bins that also hold the energies, so memory and work per block stay fixed however long
// the measurement runs.

#include <cstdint>

#include "dsp/Biquad.h"

struct LoudnessMeter;

// addSample on two meters, n samples each: the same results as a.addSample and b.addSample in
// turn, with each meter's two channels side by side in the lanes of one pair of doubles.
void addSamplePairs(LoudnessMeter& a, const float* aLeft, const float* aRight, LoudnessMeter& b, const float* bLeft,
                    const float* bRight, uint32_t n);

// Momentary, short-term and integrated loudness (and the true-peak maximum) without a reading.
constexpr float kNoReading = -100.0f;

constexpr int32_t kLoudnessBlocks = 30;
constexpr int32_t kLoudnessBins = 750;

struct LoudnessMeter {
    Biquad kWeighting[2][2];
    double blockSum = 0.0;
    uint32_t blockCount = 0;
    uint32_t blockLength = 0;
    double blockPower[kLoudnessBlocks] = {};
    int32_t ringIndex = 0;
    int32_t blocksFilled = 0;
    uint32_t gateCount[kLoudnessBins] = {};
    double gateEnergy[kLoudnessBins] = {};
    uint32_t rangeCount[kLoudnessBins] = {};
    double rangeEnergy[kLoudnessBins] = {};
    // The readings are output parameters, which hosts read on other threads: each is stored as one
    // whole word, and a reader sees the old value or the new one.
    float momentary = kNoReading;
    float shortTerm = kNoReading;
    float integrated = kNoReading;
    float range = 0.0f;

    // Designs the K-weighting for the rate, sets the block length and starts over.
    void prepare(double sampleRate);
    // Starts the measurement over; the filter design and block length stay.
    void reset();

    void addSample(float left, float right) {
        const double yl = kWeighting[0][1].tick(kWeighting[0][0].tick(static_cast<double>(left)));
        const double yr = kWeighting[1][1].tick(kWeighting[1][0].tick(static_cast<double>(right)));
        if (addWeighted(yl, yr)) closeBlock();
    }

    void flush() {
        for (auto& channel : kWeighting)
            for (auto& section : channel) section.flush();
    }

private:
    friend void addSamplePairs(LoudnessMeter& a, const float* aLeft, const float* aRight, LoudnessMeter& b,
                               const float* bLeft, const float* bRight, uint32_t n);
    // The weighted squares of one sample into the block; true once the block is full. The
    // K-weighting hands its output over in double, as its sections run.
    bool addWeighted(double left, double right) {
        blockSum = (left * left + right * right) + blockSum;
        return ++blockCount >= blockLength;
    }
    void closeBlock();
    void updateIntegrated();
    void updateRange();
};
