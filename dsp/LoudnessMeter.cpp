/*
 * Weights stereo samples, averages their power over blocks and turns those averages into loudness
 * readings. Each sample passes the shelf, then the high-pass, and its squares gather in a running
 * sum. When a block is full, closeBlock puts its mean power into a ring and derives the two
 * sliding readings from that ring. Windows above -70 also enter two histograms, from which the
 * integrated value and the range are worked out afresh at each block end. prepare must come before
 * the first sample, since it sets both the filter coefficients and the block length.
 */
#include "dsp/LoudnessMeter.h"

#include <cmath>

#include "dsp/BiquadPair.h"
#include "dsp/RelaxedAccess.h"

namespace {

// The constant is the largest double below 0.5. Adding 0.5 itself would round 0.49999999999999994
// up to 1.0, while a true half still reaches the next integer: 1102.5 gives 1103.
double roundHalfAway(double x) {
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

// Below roughly twice the shelf frequency the bilinear design of the shelf has poles outside the
// unit circle. Such a section would make the meter diverge, so it is replaced by a plain wire; at
// rates that low the shelf would lie above the Nyquist frequency anyway. The test judges the
// coefficients the section runs with, in double: at the highest rates the high-pass's margin
// 1 + a1 + a2 is about 1e-7 (768 kHz), below the step of a float near 2, so float coefficients
// would fail it for a section that is stable.
bool isStable(const Biquad& s) {
    // Together these hold exactly when both roots of z^2 + a1 z + a2 lie inside the unit circle.
    // NaN coefficients fail the comparisons and count as unstable.
    return std::fabs(s.a2) < 1.0 && std::fabs(s.a1) < 1.0 + s.a2;
}

void makeWire(Biquad& s) {
    s.b0 = 1.0;
    s.b1 = 0.0;
    s.b2 = 0.0;
    s.a1 = 0.0;
    s.a2 = 0.0;
}

// Bilinear design with the prewarped frequency k. The gain is 1 at DC, where numerator and
// denominator both sum to 4 kk / a0, and rises to vh, about +4 dB, at Nyquist.
void designShelf(Biquad& s, double fs) {
    const double k = std::tan(5284.078578647628 / fs);
    const double vh = 1.5848647011308556;
    const double vbOverQ = 1.7799278940417869;
    const double invQ = 1.414076664088621;
    const double kk = k * k;
    const double a0 = (k + invQ) * k + 1.0;
    s.b0 = (vh + vbOverQ * k + kk) / a0;
    s.b1 = 2.0 * (kk - vh) / a0;
    s.b2 = (vh - vbOverQ * k + kk) / a0;
    s.a1 = 2.0 * (kk - 1.0) / a0;
    s.a2 = ((k - invQ) * k + 1.0) / a0;
    // The tangent turns negative once its argument passes pi/2, as at 3000 Hz (1.76 rad). Written
    // as a negated test, this catches a NaN rate too.
    if (!(k > 0.0) || !isStable(s)) makeWire(s);
}

void designHighPass(Biquad& s, double fs) {
    const double k = std::tan(119.8061151453059 / fs);
    const double invQ = 1.9986927057725021;
    const double a0 = (k + invQ) * k + 1.0;
    // The double zero at DC blocks a constant offset. The numerator is not divided by a0, so the
    // gain at Nyquist is a0, about 1.005 at 48 kHz.
    s.b0 = 1.0;
    s.b1 = -2.0;
    s.b2 = 1.0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = ((k - invQ) * k + 1.0) / a0;
    if (!(k > 0.0) || !isStable(s)) makeWire(s);
}

// Callers pass only powers above 1e-12, which keeps the logarithm finite.
float loudnessOf(double meanPower) {
    return static_cast<float>(10.0 * std::log10(meanPower) - 0.691);
}

// Bin i starts at i * 0.1 - offset. With offset 70, -23 gives bin 470; offsets 60 and 50 give the
// bins 10 and 20 LU lower, 370 and 270. NaN goes to bin 0, and the top is clamped before the cast,
// which would be undefined for values too large for int32_t.
int32_t binOf(float loudness, float offset) {
    const float scaled = (loudness + offset) * 10.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= static_cast<float>(kLoudnessBins - 1)) return kLoudnessBins - 1;
    return static_cast<int32_t>(scaled);
}

struct BinTotals {
    uint64_t count;
    double energy;
};

// The blocks and their energy in the histogram bins from first on.
BinTotals binTotals(const uint32_t* counts, const double* energies, int32_t first) {
    BinTotals t{0, 0.0};
    for (int32_t i = first; i < kLoudnessBins; ++i) {
        t.count += counts[i];
        t.energy += energies[i];
    }
    return t;
}

} // namespace

void LoudnessMeter::prepare(double sampleRate) {
    for (auto& channel : kWeighting) {
        designShelf(channel[0], sampleRate);
        designHighPass(channel[1], sampleRate);
    }
    const double length = roundHalfAway(0.1 * sampleRate);
    // At least one sample per block; a NaN length fails the comparison and also gives 1. At 48 kHz
    // a block is 4800 samples.
    blockLength = length >= 1.0 ? static_cast<uint32_t>(length) : 1u;
    reset();
}

void LoudnessMeter::reset() {
    for (auto& channel : kWeighting)
        for (auto& section : channel) section.clearState();
    blockSum = 0.0;
    blockCount = 0;
    for (double& p : blockPower) p = 0.0;
    ringIndex = 0;
    blocksFilled = 0;
    for (int32_t i = 0; i < kLoudnessBins; ++i) {
        gateCount[i] = 0;
        gateEnergy[i] = 0.0;
        rangeCount[i] = 0;
        rangeEnergy[i] = 0.0;
    }
    relaxedStore(momentary, kNoReading);
    relaxedStore(shortTerm, kNoReading);
    relaxedStore(integrated, kNoReading);
    relaxedStore(range, 0.0f);
}

void LoudnessMeter::closeBlock() {
    // addWeighted has counted at least one sample by now, so the divisor is never zero.
    const double p = blockSum / static_cast<double>(blockCount);
    blockPower[ringIndex] = p;
    blockCount = 0;
    blockSum = 0.0;
    ringIndex = (ringIndex + 1) % kLoudnessBlocks;
    // The count before this block: 3 means four blocks are now in the ring, 29 means all thirty.
    const int32_t before = blocksFilled;
    blocksFilled = before + 1 < kLoudnessBlocks ? before + 1 : kLoudnessBlocks;

    if (before < 3) {
        relaxedStore(momentary, kNoReading);
        relaxedStore(shortTerm, kNoReading);
    } else {
        // ringIndex now names the oldest block; the four newest precede it.
        double s4 = 0.0;
        // Adding kLoudnessBlocks keeps the remainder from going negative: with ringIndex 0, k = 1
        // reads slot 29.
        for (int32_t k = 1; k <= 4; ++k) s4 += blockPower[(ringIndex - k + kLoudnessBlocks) % kLoudnessBlocks];
        double pm = 0.0;
        // Four times the 1e-12 floor, compared before the division by four; the 30-block sum below
        // uses 3e-11 likewise.
        if (s4 > 4e-12) {
            pm = s4 * 0.25;
            relaxedStore(momentary, loudnessOf(pm));
        } else {
            relaxedStore(momentary, kNoReading);
        }

        double s30 = 0.0;
        for (double power : blockPower) s30 += power;
        double ps = 0.0;
        if (before >= 29 && s30 > 3e-11) {
            ps = s30 * 0.03333333333333333;
            relaxedStore(shortTerm, loudnessOf(ps));
        } else {
            relaxedStore(shortTerm, kNoReading);
        }

        if (momentary > -70.0f) {
            const int32_t bin = binOf(momentary, 70.0f);
            gateCount[bin] += 1;
            // The exact power is kept beside the count, so later means do not suffer from the 0.1
            // LU bin width.
            gateEnergy[bin] += pm;
        }
        if (shortTerm > -70.0f) {
            const int32_t bin = binOf(shortTerm, 70.0f);
            rangeCount[bin] += 1;
            rangeEnergy[bin] += ps;
        }
    }
    updateIntegrated();
    updateRange();
}

// Two passes: the mean of all windows sets the gate, then only the bins from the gate up are
// averaged. With equal numbers of windows at -20 and -40, the first mean is about -23, the gate
// falls near -33, and the result is -20.
void LoudnessMeter::updateIntegrated() {
    const BinTotals all = binTotals(gateCount, gateEnergy, 0);
    if (all.count == 0) {
        relaxedStore(integrated, kNoReading);
        return;
    }
    const double mean = all.energy / static_cast<double>(all.count);
    // The relative gate (-10 LU) lands on the lower edge of the bin that holds it.
    const int32_t start = mean <= 1e-12 ? 0 : binOf(loudnessOf(mean), 60.0f);
    const BinTotals gated = binTotals(gateCount, gateEnergy, start);
    if (gated.count > 0 && gated.energy / static_cast<double>(gated.count) > 1e-12) {
        relaxedStore(integrated, loudnessOf(gated.energy / static_cast<double>(gated.count)));
    } else {
        relaxedStore(integrated, kNoReading);
    }
}

// Spread between the 10th and 95th percentiles of the short-term windows, after a gate 20 LU below
// their mean.
void LoudnessMeter::updateRange() {
    const BinTotals all = binTotals(rangeCount, rangeEnergy, 0);
    if (all.count < 2) {
        relaxedStore(range, 0.0f);
        return;
    }
    const double mean = all.energy / static_cast<double>(all.count);
    const int32_t start = mean <= 1e-12 ? 0 : binOf(loudnessOf(mean), 50.0f);
    uint64_t gatedCount = 0;
    for (int32_t i = start; i < kLoudnessBins; ++i) gatedCount += rangeCount[i];
    if (gatedCount < 2) {
        relaxedStore(range, 0.0f);
        return;
    }
    // Zero-based ranks, truncated. Eleven windows give 1 and 9, the second and the tenth from the
    // bottom; two windows give 0 and 0, hence a range of 0.
    const uint64_t lowThreshold = static_cast<uint64_t>(static_cast<double>(gatedCount - 1) * 0.1);
    const uint64_t highThreshold = static_cast<uint64_t>(static_cast<double>(gatedCount - 1) * 0.95);
    bool lowSet = false;
    float low = 0.0f;
    float high = 0.0f;
    uint64_t running = 0;
    for (int32_t i = start; i < kLoudnessBins; ++i) {
        running += rangeCount[i];
        if (!lowSet && running > lowThreshold) {
            low = static_cast<float>(i) * 0.1f - 70.0f;
            lowSet = true;
        }
        // The final running count is gatedCount, which exceeds this rank, so high is always set,
        // and never in a lower bin than low.
        if (running > highThreshold) {
            high = static_cast<float>(i) * 0.1f - 70.0f;
            break;
        }
    }
    relaxedStore(range, high - low);
}

// The meters must be distinct: both load their filter states up front, so with one meter the
// second store would overwrite the first.
void addSamplePairs(LoudnessMeter& a, const float* aLeft, const float* aRight, LoudnessMeter& b, const float* bLeft,
                    const float* bRight, uint32_t n) {
    typedef BiquadPair::Lanes Lanes;
    BiquadPair shelfA, highPassA, shelfB, highPassB;
    shelfA.load(a.kWeighting[0][0], a.kWeighting[1][0]);
    highPassA.load(a.kWeighting[0][1], a.kWeighting[1][1]);
    shelfB.load(b.kWeighting[0][0], b.kWeighting[1][0]);
    highPassB.load(b.kWeighting[0][1], b.kWeighting[1][1]);
    for (uint32_t i = 0; i < n; ++i) {
        const Lanes ya = highPassA.tick(shelfA.tick(Lanes{static_cast<double>(aLeft[i]), static_cast<double>(aRight[i])}));
        const Lanes yb = highPassB.tick(shelfB.tick(Lanes{static_cast<double>(bLeft[i]), static_cast<double>(bRight[i])}));
        // Closing a block leaves the filter states alone, so they may stay in the pairs meanwhile.
        if (a.addWeighted(ya[0], ya[1])) a.closeBlock();
        if (b.addWeighted(yb[0], yb[1])) b.closeBlock();
    }
    // Later samples continue from these states, whichever of the two routes they take.
    shelfA.storeStates(a.kWeighting[0][0], a.kWeighting[1][0]);
    highPassA.storeStates(a.kWeighting[0][1], a.kWeighting[1][1]);
    shelfB.storeStates(b.kWeighting[0][0], b.kWeighting[1][0]);
    highPassB.storeStates(b.kWeighting[0][1], b.kWeighting[1][1]);
}
