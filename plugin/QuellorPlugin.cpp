/*
 * Adapts the limiter engine to the plug-in framework: parameter and state calls leave values in
 * atomics or engine fields, and the audio call picks them up. Preparing comes first, because it
 * sizes the dry delay rings from the engine's latency, reports that latency and sets the ready
 * flag without which the audio call only outputs silence. Each audio call then settles meter
 * resets, delays the dry input, runs the engine and crossfades the two for bypass. Meter values
 * travel back through relaxed loads, clamped to their declared ranges.
 */
#include "QuellorPlugin.h"

#include "plugin/ParameterTable.h"
#include "dsp/RelaxedAccess.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define QUELLOR_HAVE_MXCSR 1
#else
// Without this control register the guard below does nothing, and audio runs in whatever
// floating-point mode the host has set.
#define QUELLOR_HAVE_MXCSR 0
#endif

START_NAMESPACE_DISTRHO

namespace {

// Flush-to-zero and denormals-are-zero for the length of one audio call, restoring the host's mode.
class ScopedDenormalsOff {
public:
    ScopedDenormalsOff() {
#if QUELLOR_HAVE_MXCSR
        saved = _mm_getcsr();
        // Bit 15 flushes denormal results to zero and bit 6 reads denormal inputs as zero; or-ing
        // them in keeps the host's rounding mode and exception masks.
        _mm_setcsr(saved | 0x8000u | 0x0040u);
#endif
    }
    ~ScopedDenormalsOff() {
#if QUELLOR_HAVE_MXCSR
        _mm_setcsr(saved);
#endif
    }
    // A copy would write the saved mode back a second time, possibly in the middle of an audio
    // call.
    ScopedDenormalsOff(const ScopedDenormalsOff&) = delete;
    ScopedDenormalsOff& operator=(const ScopedDenormalsOff&) = delete;

private:
    unsigned int saved = 0;
};

} // namespace

QuellorPlugin::QuellorPlugin()
    : Plugin(kParameterCount, 0, 2), presetName("Init"), meterResetText("0") {
    // Preparing here already gives the host a valid latency before the first activation.
    prepareEngine(getSampleRate());
}

QuellorPlugin::~QuellorPlugin() = default;

void QuellorPlugin::initAudioPort(bool input, uint32_t index, AudioPort& port) {
    // This framework version leaves ports ungrouped by default; hosts should see one stereo pair.
    Plugin::initAudioPort(input, index, port);
    port.groupId = kPortGroupStereo;
}

void QuellorPlugin::initParameter(uint32_t index, Parameter& parameter) {
    if (index == kBypassParameter) {
        parameter.initDesignation(kParameterDesignationBypass);
        return;
    }
    if (index < kInputParameterCount) {
        const ParameterInfo& row = kParameterTable[index];
        parameter.hints = hintsForCurve(row.curve);
        parameter.name = row.name != nullptr ? row.name : "";
        parameter.symbol = row.symbol != nullptr ? row.symbol : "";
        parameter.unit = row.unit != nullptr ? row.unit : "";
        parameter.ranges.def = row.def;
        parameter.ranges.min = row.min;
        parameter.ranges.max = row.max;
        return;
    }
    // An index beyond the last output reading leaves the parameter as the framework passed it.
    if (index < kFirstOutputParameter + kOutputParameterCount) {
        const uint32_t k = index - kFirstOutputParameter;
        parameter.hints = kOutputParameterHints;
        parameter.name = kOutputParameterNames[k];
        parameter.symbol = kOutputParameterSymbols[k];
        parameter.unit = kOutputParameterRanges[k].unit;
        parameter.ranges.def = kOutputParameterRanges[k].def;
        parameter.ranges.min = kOutputParameterRanges[k].min;
        parameter.ranges.max = kOutputParameterRanges[k].max;
    }
}

// The keys must match those compared in getState and setState, and the defaults match the texts
// set by the constructor.
void QuellorPlugin::initState(uint32_t index, State& state) {
    if (index == 0) {
        state.key = "preset";
        state.defaultValue = "Init";
        state.label = "Preset name";
    } else {
        state.key = "meter_reset";
        state.defaultValue = "0";
        state.label = "Loudness meter reset";
    }
}

float QuellorPlugin::getParameterValue(uint32_t index) const {
    if (index < kInputParameterCount)
        return relaxedLoad(engine.params[index]);
    if (index == kBypassParameter)
        return bypassValue.load(std::memory_order_relaxed);
    if (index >= kBypassParameter)
        return 0.0f;
    // Hosts are told each reading's range; a reduction can go deeper than 40 dB and an input
    // peak higher than 16, so readings are held inside what was declared.
    const OutputParameterRange& range = kOutputParameterRanges[index - kFirstOutputParameter];
    const float value = outputReading(index);
    // A reading that is not a number fails the first comparison and comes out as range.min, so the
    // host gets a number inside the range.
    return value >= range.min ? (value <= range.max ? value : range.max) : range.min;
}

float QuellorPlugin::outputReading(uint32_t index) const {
    switch (index) {
    case kParamInL: case kParamInR: case kParamOutL: case kParamOutR:
        // The subtraction needs these four indices to stay consecutive and in the meter array's
        // order; the reductions below rely on the same.
        return relaxedLoad(engine.peakMeter[index - kParamInL]);
    case kParamGrLo: case kParamGrMid: case kParamGrHi: case kParamGrFinal:
        return relaxedLoad(engine.reductionMeter[index - kParamGrLo]);
    case kParamLufsM: return relaxedLoad(engine.outputLoudness.momentary);
    case kParamLufsS: return relaxedLoad(engine.outputLoudness.shortTerm);
    case kParamLufsI: return relaxedLoad(engine.outputLoudness.integrated);
    case kParamLra: return relaxedLoad(engine.outputLoudness.range);
    default: {  // kParamTpMax, the last reading
        const float peak = relaxedLoad(engine.truePeakMax);
        // Linear peak to decibels: 0.5 gives about -6.02. Peaks at or below 0.00001 (-100 dB),
        // including the 0 left by a reset, give kNoReading instead of the logarithm of zero.
        return peak > 0.00001f ? 20.0f * std::log10(peak) : kNoReading;
    }
    }
}

void QuellorPlugin::setParameterValue(uint32_t index, float value) {
    if (index < kInputParameterCount) {
        relaxedStore(engine.params[index], value);
    } else if (index == kBypassParameter) {
        bypassValue.store(value, std::memory_order_relaxed);
        // The target is the share of processed signal, so bypass on means 0. Only the target moves
        // here; run walks the mix towards it to avoid a click.
        mixTarget.store(value > 0.5f ? 0.0f : 1.0f, std::memory_order_relaxed);
    }
}

String QuellorPlugin::getState(const char* key) const {
    if (key != nullptr && std::strcmp(key, "preset") == 0)
        return presetName;
    if (key != nullptr && std::strcmp(key, "meter_reset") == 0)
        return meterResetText;
    return String();
}

void QuellorPlugin::setState(const char* key, const char* value) {
    if (key == nullptr)
        return;
    if (std::strcmp(key, "preset") == 0) {
        if (value == nullptr)
            presetName.clear();
        else if (presetName != value)
            presetName = value;
    } else if (std::strcmp(key, "meter_reset") == 0) {
        // Only a changed text asks for a reset, so setting the same value again leaves the meters
        // running; a null value asks every time.
        if (value == nullptr || meterResetText != value) {
            // The meters are not touched here: run notices that the count differs and resets them
            // on the audio thread. Several requests between two calls merge into one reset.
            meterResetRequests.fetch_add(1, std::memory_order_release);
            if (value == nullptr)
                meterResetText.clear();
            else
                meterResetText = value;
        }
    }
}

void QuellorPlugin::activate() { prepareEngine(getSampleRate()); }

void QuellorPlugin::sampleRateChanged(double newSampleRate) { prepareEngine(newSampleRate); }

void QuellorPlugin::prepareEngine(double sampleRate) {
    const bool engineReady = engine.prepare(sampleRate);
    setLatency(engine.latency);
    dryDelay = int32_t(engine.latency);
    uint32_t size = 1;
    // The size ends as a power of two strictly above the delay, so indices wrap with a mask: a
    // delay of 64 gives 128, a delay of 0 gives 1. With a size equal to the delay, the read slot
    // would be the one just written.
    while (size <= uint32_t(dryDelay))
        size *= 2;
    dryRingSize = size;
    const bool ringsReady = dryRingLeft.resize(size) && dryRingRight.resize(size);
    dryWriteIndex = 0;
    // 20 ms at the host's rate, floored at 1000 Hz. A rate the engine could not use (no number,
    // infinite, beyond its lengths) takes the rate the engine settled on instead: a step without a
    // number would leave the output without one, and a step of 0 the bypass stuck.
    const double hostRate = getSampleRate();
    const double fadeRate = hostRate == engine.sampleRate ? hostRate : (hostRate <= 1000.0 ? 1000.0 : engine.sampleRate);
    // At 48000 Hz the step is 50 / 48000, so a full fade takes 960 samples.
    mixStep = float(50.0 / fadeRate);
    // Starts at the target, so preparing never begins with a fade.
    mixCurrent = mixTarget.load(std::memory_order_relaxed);
    // Preparing clears the meters anyway; requests made before it are settled.
    meterResetsDone = meterResetRequests.load(std::memory_order_acquire);
    ready = engineReady && ringsReady;
}

void QuellorPlugin::resetLoudnessMeters() {
    engine.outputLoudness.reset();
    engine.inputLoudness.reset();
    relaxedStore(engine.truePeakMax, 0.0f);
}

void QuellorPlugin::run(const float** inputs, float** outputs, uint32_t frames) {
    ScopedDenormalsOff denormalsOff;

    const bool playing = getTimePosition().playing;
    if (playing && !wasPlaying)
        resetLoudnessMeters();
    wasPlaying = playing;

    const uint32_t requests = meterResetRequests.load(std::memory_order_acquire);
    if (requests != meterResetsDone) {
        meterResetsDone = requests;
        resetLoudnessMeters();
    }

    // Checked after the transport and reset handling, so an empty call still takes effect on the
    // meters.
    if (frames == 0)
        return;

    if (!ready) {
        std::memset(outputs[0], 0, sizeof(float) * frames);
        std::memset(outputs[1], 0, sizeof(float) * frames);
        return;
    }

    const uint32_t mask = dryRingSize - 1;
    for (uint32_t offset = 0; offset < frames;) {
        const uint32_t n = std::min(frames - offset, kChunkFrames);
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;

        uint32_t w = dryWriteIndex;
        for (uint32_t i = 0; i < n; ++i) {
            // The unsigned subtraction may wrap below zero and the mask corrects it: with size 4,
            // delay 3 and w = 1, r is 2, the slot written three samples earlier. Writing before
            // reading also makes a delay of 0 return the current input.
            const uint32_t r = (w - uint32_t(dryDelay)) & mask;
            dryRingLeft.data[w] = inL[i];
            dryScratchLeft[i] = dryRingLeft.data[r];
            dryRingRight.data[w] = inR[i];
            dryScratchRight[i] = dryRingRight.data[r];
            w = (w + 1) & mask;
        }
        dryWriteIndex = w;

        // The dry samples are already in the scratch buffers, so they survive if the host uses the
        // same memory for input and output. The engine also runs during bypass, which keeps its
        // state current for the fade back.
        engine.process(inL, inR, outL, outR, n);

        // The blend is skipped only when fully processed and staying so.
        if (!(mixCurrent >= 1.0f && mixTarget.load(std::memory_order_relaxed) >= 1.0f)) {
            for (uint32_t i = 0; i < n; ++i) {
                const float target = mixTarget.load(std::memory_order_relaxed);
                mixCurrent = target > mixCurrent ? std::min(mixCurrent + mixStep, target)
                                                 : std::max(mixCurrent - mixStep, target);
                // Both signals lag the input by the same latency, so they line up during the fade.
                // With processed 0.8, dry 0.4 and a mix of 0.25 the output is 0.5.
                outL[i] = (outL[i] - dryScratchLeft[i]) * mixCurrent + dryScratchLeft[i];
                outR[i] = (outR[i] - dryScratchRight[i]) * mixCurrent + dryScratchRight[i];
            }
        }
        offset += n;
    }
}

Plugin* createPlugin() { return new QuellorPlugin(); }

END_NAMESPACE_DISTRHO
