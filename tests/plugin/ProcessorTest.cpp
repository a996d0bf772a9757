/*
 * Checks the plug-in processor in process, without a module file or a host, by driving the
 * framework's PluginExporter directly. Instance builds a plug-in at a chosen rate and pushes mono
 * test signals through it in blocks, while QuellorPluginTestAccess reaches members that the
 * exporter does not offer. The tests move from declarations and stored values to states, meter
 * resets, latency and the bypass fade. Resets and bypass changes are requested by a setter and
 * take effect in a following run(), so the tests process something before they read the result.
 * Fades are checked twice: by reading the plug-in's mix value, and by recovering the share from
 * the audio with mixShares.
 */
#include "QuellorPlugin.h"
#include "plugin/ParameterTable.h"
#include "src/DistrhoPluginInternal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

USE_NAMESPACE_DISTRHO

START_NAMESPACE_DISTRHO
struct QuellorPluginTestAccess {
    // The setters here call the plug-in itself rather than going through PluginExporter, so that
    // null keys, null values and writes to output parameters reach its own handling.
    static void setState(QuellorPlugin& p, const char* key, const char* value) { p.setState(key, value); }
    static void setParameterValue(QuellorPlugin& p, uint32_t index, float value) {
        p.setParameterValue(index, value);
    }
    static float mixCurrent(const QuellorPlugin& p) { return p.mixCurrent; }
    static float mixStep(const QuellorPlugin& p) { return p.mixStep; }
    static uint32_t dryRingSize(const QuellorPlugin& p) { return p.dryRingSize; }
};
END_NAMESPACE_DISTRHO

namespace {

// One processor instance as a host holds it, at a chosen rate.
struct Instance {
    // The framework's Plugin constructor takes its rate and block size from these globals, so they
    // have to be set before the exporter is created. They are cleared afterwards, and each new
    // Instance sets them again.
    explicit Instance(double rate = 48000.0) {
        d_nextSampleRate = rate;
        d_nextBufferSize = 4096;
        plugin = std::make_unique<PluginExporter>(nullptr, nullptr, nullptr, nullptr);
        d_nextSampleRate = 0.0;
        d_nextBufferSize = 0;
    }
    // The reference is into the object that `plugin` owns, so it must not outlive this Instance.
    QuellorPlugin& processor() { return *static_cast<QuellorPlugin*>(plugin->getInstancePointer()); }

    // Processes stereo input (both channels the same signal) in blocks of the given size.
    std::vector<float> run(const std::vector<float>& input, uint32_t block) {
        std::vector<float> left(input), right(input);
        std::vector<float> outL(input.size()), outR(input.size());
        for (size_t offset = 0; offset < input.size(); offset += block) {
            // The last block may be shorter: 48000 frames in blocks of 512 make 93 full blocks and
            // one of 384.
            const uint32_t n = uint32_t(std::min<size_t>(block, input.size() - offset));
            const float* ins[2] = {left.data() + offset, right.data() + offset};
            float* outs[2] = {outL.data() + offset, outR.data() + offset};
            plugin->run(ins, outs, n);
        }
        // Equal inputs must give bit-equal channels, which is why the left one can stand for both
        // in the result. A NaN in the output fails here too, since it compares unequal to itself.
        EXPECT_EQ(outL, outR);
        return outL;
    }
    // This only hands over the position. The change from stopped to playing shows its effect in
    // the run() that follows.
    void setPlaying(bool playing) {
        TimePosition position = {};
        position.playing = playing;
        plugin->setTimePosition(position);
    }
    std::unique_ptr<PluginExporter> plugin;
};

std::vector<float> sine(size_t frames, double rate, double hz, float amplitude) {
    std::vector<float> s(frames);
    // The phase is computed from the frame index in double precision, so no rounding error builds
    // up over long signals.
    for (size_t i = 0; i < frames; ++i)
        s[i] = amplitude * float(std::sin(2.0 * M_PI * hz * double(i) / rate));
    return s;
}

std::vector<float> noise(size_t frames, float amplitude, uint32_t seed = 1) {
    std::vector<float> s(frames);
    for (auto& v : s) {
        // A linear congruential step that relies on uint32_t wrapping at 2^32. The same seed gives
        // the same signal, which lets two instances be fed identical input.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly and map to -1 up to just below 1. With seed 1 the
        // first state is 1015568748, shifted 3967065, which gives about -0.527 times the
        // amplitude.
        v = amplitude * (float(seed >> 8) / float(1u << 23) - 1.0f);
    }
    return s;
}

TEST(ProcessorDescription, IdentityAndCounts) {
    Instance inst;
    PluginExporter& p = *inst.plugin;
    EXPECT_STREQ(p.getName(), "QUELLOR VX");
    EXPECT_STREQ(p.getLabel(), "QuellorVX");
    EXPECT_STREQ(p.getDescription(), "Three-band limiter and loudness maximizer with a true-peak ceiling");
    EXPECT_STREQ(p.getMaker(), "brenik");
    EXPECT_EQ(p.getVersion(), 0x010100u);
    EXPECT_EQ(p.getUniqueId(), long(fourCharCode('Q', 'u', 'v', 'x')));
    // The count includes inputs, readings and the host bypass, which sits at the last index, 47.
    EXPECT_EQ(p.getParameterCount(), 48u);
    EXPECT_EQ(p.getStateCount(), 2u);
}

TEST(ProcessorDescription, InputParametersFollowTheTable) {
    Instance inst;
    PluginExporter& p = *inst.plugin;
    // Compares against the table itself, so an edited row passes here as long as the plug-in
    // declares what the row says. The literal values in ParameterCases catch unintended edits.
    for (uint32_t i = 0; i < kInputParameterCount; ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i));
        const ParameterInfo& row = kParameterTable[i];
        EXPECT_STREQ(p.getParameterName(i).buffer(), row.name);
        EXPECT_STREQ(p.getParameterSymbol(i).buffer(), row.symbol);
        EXPECT_STREQ(p.getParameterUnit(i).buffer(), row.unit);
        EXPECT_EQ(p.getParameterRanges(i).def, row.def);
        EXPECT_EQ(p.getParameterRanges(i).min, row.min);
        EXPECT_EQ(p.getParameterRanges(i).max, row.max);
        EXPECT_EQ(p.getParameterHints(i), hintsForCurve(row.curve));
        // A new instance must already hold the defaults, before any activation.
        EXPECT_EQ(p.getParameterValue(i), row.def);
        EXPECT_NE(row.curve, kCurveInteger);
        // A toggle has no unit and runs from exactly 0 to 1.
        if (row.curve == kCurveToggle) {
            EXPECT_STREQ(row.unit, "");
            EXPECT_EQ(row.min, 0.0f);
            EXPECT_EQ(row.max, 1.0f);
        }
    }
}

// Expected declaration of one parameter, written out as literals instead of being taken from the
// parameter table.
struct ParameterCase {
    uint32_t index;
    const char* name;
    const char* symbol;
    const char* unit;
    uint32_t hints;
    float def, min, max;
};

TEST(ProcessorDescription, ParameterCases) {
    // A sample of each kind. In these rows the hints 0x10 go with readings, 0x07 with the on/off
    // switches and 0x09 with the crossover frequency.
    const ParameterCase cases[] = {
        {4, "Mid/High Xover", "xhigh", "Hz", 0x09, 5000, 1000, 12000},
        {16, "Low Solo", "lo_solo", "", 0x07, 0, 0, 1},
        {34, "In Meter L", "in_l", "", 0x10, 0, 0, 16},
        {38, "Low Gain Reduction", "gr_lo", "dB", 0x10, 0, 0, 40},
        {42, "Momentary Loudness", "lufs_m", "LUFS", 0x10, -100, -100, 10},
        {45, "Loudness Range", "lra", "LU", 0x10, 0, 0, 50},
        {46, "True Peak Max", "tp_max", "dBTP", 0x10, -100, -100, 20},
        {47, "Bypass", "dpf_bypass", "", 0x07, 0, 0, 1},
    };
    Instance inst;
    PluginExporter& p = *inst.plugin;
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE("parameter " + std::to_string(c.index));
        EXPECT_STREQ(p.getParameterName(c.index).buffer(), c.name);
        EXPECT_STREQ(p.getParameterSymbol(c.index).buffer(), c.symbol);
        EXPECT_STREQ(p.getParameterUnit(c.index).buffer(), c.unit);
        EXPECT_EQ(p.getParameterHints(c.index), c.hints);
        EXPECT_EQ(p.getParameterRanges(c.index).def, c.def);
        EXPECT_EQ(p.getParameterRanges(c.index).min, c.min);
        EXPECT_EQ(p.getParameterRanges(c.index).max, c.max);
    }
    // The designation is what marks the parameter as the host's bypass, so the last reading before
    // it must not carry one.
    EXPECT_EQ(p.getParameterDesignation(kBypassParameter), kParameterDesignationBypass);
    EXPECT_EQ(p.getParameterDesignation(kParamTpMax), kParameterDesignationNull);
    EXPECT_STREQ(p.getParameterShortName(kBypassParameter).buffer(), "Bypass");
}

TEST(ProcessorParameters, ReadBack) {
    Instance inst;
    PluginExporter& p = *inst.plugin;
    p.setParameterValue(kParamCeiling, 999.0f);  // stored unclamped; the engine clamps where it uses it
    EXPECT_EQ(p.getParameterValue(kParamCeiling), 999.0f);
    // The bypass is kept as given too, not rounded to 0 or 1.
    p.setParameterValue(kBypassParameter, 0.7f);
    EXPECT_EQ(p.getParameterValue(kBypassParameter), 0.7f);
    // Writes to a reading must be ignored. They go through the test access so that the plug-in's
    // own setter has to refuse them.
    for (uint32_t i = kParamInL; i <= kParamTpMax; ++i) {
        const float before = p.getParameterValue(i);
        QuellorPluginTestAccess::setParameterValue(inst.processor(), i, 5.0f);
        EXPECT_EQ(p.getParameterValue(i), before) << "output " << i;
    }
    EXPECT_EQ(p.getParameterValue(kParamTpMax), kNoReading);
    // The engine holds the peak as a linear value and the parameter reports decibels: 20 x
    // log10(1.0) = 0. Before any peak is measured it reads kNoReading.
    inst.processor().engine.truePeakMax = 1.0f;
    EXPECT_EQ(p.getParameterValue(kParamTpMax), 0.0f);
}

TEST(ProcessorStates, DeclarationsAndDefaults) {
    Instance inst;
    PluginExporter& p = *inst.plugin;
    EXPECT_STREQ(p.getStateKey(0).buffer(), "preset");
    EXPECT_STREQ(p.getStateDefaultValue(0).buffer(), "Init");
    EXPECT_STREQ(p.getStateLabel(0).buffer(), "Preset name");
    EXPECT_STREQ(p.getStateKey(1).buffer(), "meter_reset");
    EXPECT_STREQ(p.getStateDefaultValue(1).buffer(), "0");
    EXPECT_STREQ(p.getStateLabel(1).buffer(), "Loudness meter reset");
    EXPECT_STREQ(p.getStateValue("preset").buffer(), "Init");
    EXPECT_STREQ(p.getStateValue("meter_reset").buffer(), "0");
    // An undeclared key reads as empty text.
    EXPECT_STREQ(p.getStateValue("colour").buffer(), "");
}

TEST(ProcessorStates, StoreAndIgnore) {
    Instance inst;
    QuellorPlugin& q = inst.processor();
    PluginExporter& p = *inst.plugin;
    p.setState("preset", "user:Warm Bus");
    EXPECT_STREQ(p.getStateValue("preset").buffer(), "user:Warm Bus");
    // A null value is stored as empty text and does not leave the former preset name in place.
    QuellorPluginTestAccess::setState(q, "preset", nullptr);
    EXPECT_STREQ(p.getStateValue("preset").buffer(), "");
    // Unknown and null keys must be dropped without storing anything.
    QuellorPluginTestAccess::setState(q, "colour", "red");
    QuellorPluginTestAccess::setState(q, nullptr, "x");
    EXPECT_STREQ(p.getStateValue("colour").buffer(), "");
}

// Feeds a second of loud audio so that the loudness readings are live.
void makeLoudnessLive(Instance& inst) {
    // The instance must be activated first. An ASSERT in a helper ends only the helper, so the
    // calling test continues after a failure here.
    inst.run(sine(48000, 48000, 997, 0.5f), 512);
    ASSERT_GT(inst.plugin->getParameterValue(kParamLufsI), kNoReading);
}

TEST(ProcessorStates, MeterResetOnlyOnChange) {
    Instance inst;
    inst.plugin->activate();
    PluginExporter& p = *inst.plugin;
    QuellorPlugin& q = inst.processor();
    makeLoudnessLive(inst);

    QuellorPluginTestAccess::setState(q, "meter_reset", "0");  // the stored text: nothing happens
    // A reset is carried out during processing, so a block has to run before the reading can prove
    // that none was requested.
    inst.run(std::vector<float>(64), 64);
    EXPECT_GT(p.getParameterValue(kParamLufsI), kNoReading);

    // The new text differs from the stored "0", and that difference is what requests the reset.
    QuellorPluginTestAccess::setState(q, "meter_reset", "1");
    EXPECT_STREQ(p.getStateValue("meter_reset").buffer(), "1");
    // The audio thread performs the reset before its next measurements, also on a 0-frame call.
    p.run(nullptr, nullptr, 0);
    EXPECT_EQ(p.getParameterValue(kParamLufsM), kNoReading);
    EXPECT_EQ(p.getParameterValue(kParamLufsS), kNoReading);
    EXPECT_EQ(p.getParameterValue(kParamLufsI), kNoReading);
    EXPECT_EQ(p.getParameterValue(kParamLra), 0.0f);
    EXPECT_EQ(p.getParameterValue(kParamTpMax), kNoReading);

    makeLoudnessLive(inst);
    QuellorPluginTestAccess::setState(q, "meter_reset", nullptr);  // missing value: reset, and the stored text is empty
    EXPECT_STREQ(p.getStateValue("meter_reset").buffer(), "");
    p.run(nullptr, nullptr, 0);
    EXPECT_EQ(p.getParameterValue(kParamLufsI), kNoReading);
}

TEST(ProcessorRun, TransportStartResetsLoudnessEvenWithZeroFrames) {
    Instance inst;
    inst.plugin->activate();
    makeLoudnessLive(inst);
    // Going from stopped to playing requests the reset, and a call without frames or buffers must
    // still carry it out.
    inst.setPlaying(true);
    inst.plugin->run(nullptr, nullptr, 0);
    EXPECT_EQ(inst.plugin->getParameterValue(kParamLufsI), kNoReading);
    // Still playing: no second reset.
    makeLoudnessLive(inst);
    // The transport has stayed in play throughout, so there is no new start and the reading must
    // survive.
    inst.plugin->run(nullptr, nullptr, 0);
    EXPECT_GT(inst.plugin->getParameterValue(kParamLufsI), kNoReading);
}

TEST(ProcessorRun, LatencyAtCommonRates) {
    struct { double rate; uint32_t latency; } cases[] = {{44100, 95}, {48000, 101}, {96000, 173}};
    for (auto c : cases) {
        Instance inst(c.rate);
        // The latency is already known after construction, without activate().
        EXPECT_EQ(inst.plugin->getLatency(), c.latency) << c.rate;
        // With true the framework tells the plug-in about a changed rate at once, so the new
        // latency can be read straight away.
        inst.plugin->setSampleRate(48000, true);
        EXPECT_EQ(inst.plugin->getLatency(), 101u) << "after a rate change from " << c.rate;
    }
}

TEST(ProcessorRun, BypassedAtActivationGivesTheDelayedInputFromTheFirstFrame) {
    Instance inst;
    // Set before activate(), so the mix starts fully dry. Switched on later, the bypass would
    // spend its first 960 frames fading.
    inst.plugin->setParameterValue(kBypassParameter, 1.0f);
    inst.plugin->activate();
    const std::vector<float> in = noise(3000, 0.5f);
    const std::vector<float> out = inst.run(in, 1000);
    for (size_t i = 0; i < 101; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    // Compared exactly: the bypassed path may delay the samples but not alter them.
    for (size_t i = 101; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i - 101]) << i;
}

TEST(ProcessorRun, AHostBlockIsProcessedInChunksOf256) {
    const std::vector<float> in = noise(1000, 0.9f, 7);
    Instance whole, pieces;
    whole.plugin->activate();
    pieces.plugin->activate();
    const std::vector<float> a = whole.run(in, 1000);
    std::vector<float> b;
    size_t offset = 0;
    // The borders that a single call of 1000 frames has inside: 3 x 256 + 232 = 1000. Both ways
    // must give bit-identical output.
    for (uint32_t n : {256u, 256u, 256u, 232u}) {
        std::vector<float> part(in.begin() + offset, in.begin() + offset + n);
        std::vector<float> out = pieces.run(part, n);
        b.insert(b.end(), out.begin(), out.end());
        offset += n;
    }
    EXPECT_EQ(a, b);
}

TEST(ProcessorRun, CrossfadeStepsAndTurnsAround) {
    Instance inst;
    inst.plugin->activate();
    QuellorPlugin& q = inst.processor();
    // The ring has to hold at least the 101 frames by which the dry signal is delayed at 48 kHz.
    EXPECT_EQ(QuellorPluginTestAccess::dryRingSize(q), 128u);
    // 50 / rate per frame makes a full fade last 1/50 s, or 960 frames at 48 kHz.
    EXPECT_FLOAT_EQ(QuellorPluginTestAccess::mixStep(q), 50.0f / 48000.0f);
    const std::vector<float> quiet(1000, 0.1f);
    inst.plugin->setParameterValue(kBypassParameter, 1.0f);
    inst.run(std::vector<float>(quiet.begin(), quiet.begin() + 480), 480);
    // 480 frames x 50 / 48000 = 0.5, half of the fade.
    EXPECT_NEAR(QuellorPluginTestAccess::mixCurrent(q), 0.5f, 1e-4f);
    inst.plugin->setParameterValue(kBypassParameter, 0.0f);  // back before the fade ends: up again from 0.5
    inst.run(std::vector<float>(quiet.begin(), quiet.begin() + 240), 240);
    EXPECT_NEAR(QuellorPluginTestAccess::mixCurrent(q), 0.75f, 1e-4f);
    inst.run(quiet, 1000);
    // Only 240 frames were needed to get from 0.75 to 1, so the rest of the block shows that the
    // mix stops at exactly 1.
    EXPECT_EQ(QuellorPluginTestAccess::mixCurrent(q), 1.0f);
    inst.plugin->setParameterValue(kBypassParameter, 1.0f);
    // One frame short of the whole fade leaves about 1/960. The next frame ends it, with a
    // tolerance for the rounding of 960 float steps.
    inst.run(std::vector<float>(quiet.begin(), quiet.begin() + 959), 959);
    EXPECT_GT(QuellorPluginTestAccess::mixCurrent(q), 0.0f);
    inst.run(std::vector<float>(quiet.begin(), quiet.begin() + 1), 1);
    EXPECT_NEAR(QuellorPluginTestAccess::mixCurrent(q), 0.0f, 1e-4f);

    // Below 1000 Hz the fade takes 20 frames. A rate the engine cannot use (no number, infinite,
    // beyond its lengths) takes the 20 ms of the rate the engine runs at instead: never a step
    // without a number, which would leave the output without one, nor a step of 0, which would
    // leave the bypass stuck.
    const struct {
        double rate;
        float step;
    } rates[] = {{500.0, 50.0f / 1000.0f},     {1e-300, 50.0f / 1000.0f},   {-44100.0, 50.0f / 1000.0f},
                 {std::nan(""), 50.0f / 48000.0f}, {INFINITY, 50.0f / 48000.0f}, {1e300, 50.0f / 48000.0f}};
    for (const auto& c : rates) {
        Instance odd(c.rate);
        odd.plugin->activate();
        QuellorPlugin& p = odd.processor();
        EXPECT_FLOAT_EQ(QuellorPluginTestAccess::mixStep(p), c.step) << c.rate;
        odd.plugin->setParameterValue(kBypassParameter, 1.0f);
        odd.run(std::vector<float>(quiet.begin(), quiet.begin() + 10), 10);
        // Ten frames reach 0.5 with a step of 0.05 and about 0.9896 with 50 / 48000. A NaN mix
        // fails the comparison as well.
        EXPECT_NEAR(QuellorPluginTestAccess::mixCurrent(p), 1.0f - 10.0f * c.step, 1e-5f) << c.rate;
    }
}

TEST(ProcessorRun, OutOfMemoryWhileSizingGivesSilenceNotACrash) {
    Instance inst;
    inst.plugin->activate();
    const std::vector<float> loud = noise(2048, 0.9f, 3);
    for (int failing : {1, 5, 12}) {  // the engine's first rings, later ones, the dry rings
        SCOPED_TRACE("failing allocation " + std::to_string(failing));
        inst.plugin->deactivate();
        inst.plugin->setSampleRate(48000, true);
        // Without the callback the plug-in does not hear of the new rate until activate(), so the
        // allocations fall where the failure is armed.
        inst.plugin->setSampleRate(192000, false);  // larger rings than before: new storage
        gHeapBufferFailAfter = failing;
        inst.plugin->activate();
        // Disarmed at once, so that the preparation further down can get its memory.
        gHeapBufferFailAfter = 0;
        for (float v : inst.run(loud, 512))
            ASSERT_EQ(v, 0.0f);
        inst.plugin->deactivate();
        inst.plugin->setSampleRate(48000, true);
        inst.plugin->activate();  // a later preparation that succeeds brings the sound back
        const std::vector<float> out = inst.run(loud, 512);
        // Frame 1000 lies well past the latency, so a zero here would mean that the output is
        // still silent.
        EXPECT_NE(out[1000], 0.0f);
    }
}

// The share of the processed signal in the output of an instance whose bypass moves, found by
// comparing it with an instance that is never bypassed: out = (processed - dry) x mix + dry.
std::vector<float> mixShares(double rate, const std::vector<std::pair<size_t, float>>& bypassAt,
                             size_t frames, uint32_t block) {
    // The two differ only in their bypass, so any difference between their outputs comes from the
    // fade.
    Instance moving(rate), steady(rate);
    for (Instance* i : {&moving, &steady}) {
        i->plugin->setParameterValue(kParamInput, 24.0f);  // drive hard, so processed and dry differ
        i->plugin->activate();
    }
    const std::vector<float> in = sine(frames, rate, 440.0, 0.9f);
    const uint32_t latency = moving.plugin->getLatency();
    std::vector<float> shares;
    size_t next = 0;
    // Changes apply at block starts, so the frames in `bypassAt` should be multiples of `block`.
    // `frames` must be one as well, because every part is copied at full block length.
    for (size_t offset = 0; offset < frames; offset += block) {
        while (next < bypassAt.size() && bypassAt[next].first <= offset)
            moving.plugin->setParameterValue(kBypassParameter, bypassAt[next++].second);
        std::vector<float> part(in.begin() + offset, in.begin() + offset + block);
        const std::vector<float> a = moving.run(part, block);
        const std::vector<float> b = steady.run(part, block);
        for (size_t i = 0; i < block; ++i) {
            const size_t t = offset + i;
            const float dry = t >= latency ? in[t - latency] : 0.0f;
            // Solves the mix formula for the share: dry 0.2, processed 0.6 and output 0.4 give 0.2
            // / 0.4 = 0.5. Where processed and dry nearly meet, the division would magnify
            // rounding errors, so the frame is marked NAN for unknown.
            shares.push_back(std::fabs(b[i] - dry) > 1e-3f ? (a[i] - dry) / (b[i] - dry) : NAN);
        }
    }
    return shares;
}

TEST(ProcessorRun, BypassFadesOver20Milliseconds) {
    const std::vector<float> s = mixShares(48000, {{4800, 1.0f}, {9600, 0.0f}}, 14400, 480);
    size_t known = 0;
    for (float v : s)
        known += std::isnan(v) ? 0 : 1;
    // With fewer than half of the frames readable the comparison would say little, so the test is
    // skipped instead of passing on empty checks.
    if (known < s.size() / 2)
        GTEST_SKIP() << "processed signal equals the dry one: no fade to observe";
    // Frames whose share is unknown are passed over.
    auto near = [&](size_t i, float expected) {
        if (!std::isnan(s[i])) {
            EXPECT_NEAR(s[i], expected, 2e-3f) << "frame " << i;
        }
    };
    near(4799, 1.0f);
    // The mix moves before it is used, so the first fading frame already has 959/960 and frame k
    // has 1 - (k + 1) / 960. For k = 479 that is 0.5.
    for (size_t k : {0u, 100u, 479u, 480u, 900u})  // across block and chunk borders
        near(4800 + k, 1.0f - float(k + 1) / 960.0f);
    near(4800 + 959, 0.0f);
    near(9599, 0.0f);
    // Upwards the count is the same: after 480 frames the share is back at a half.
    near(9600 + 479, 480.0f / 960.0f);
    near(9600 + 959, 1.0f);
    near(14399, 1.0f);
}

TEST(ProcessorRun, ABypassTurnedBackMidFadeTurnsAround) {
    const std::vector<float> s = mixShares(48000, {{4800, 1.0f}, {5280, 0.0f}}, 7680, 480);
    // Skips only if both probes are unknown; each check below still guards its own frame.
    if (std::isnan(s[5000]) && std::isnan(s[5500]))
        GTEST_SKIP() << "processed signal equals the dry one: no fade to observe";
    // 480 frames down to 0.5, then back up at the same step: 1 again 480 frames later.
    if (!std::isnan(s[5279])) {
        EXPECT_NEAR(s[5279], 0.5f, 2e-3f);
    }
    // 240 steps up from 0.5 add 0.25.
    if (!std::isnan(s[5280 + 239])) {
        EXPECT_NEAR(s[5280 + 239], 0.75f, 2e-3f);
    }
    if (!std::isnan(s[5280 + 479])) {
        EXPECT_NEAR(s[5280 + 479], 1.0f, 2e-3f);
    }
}

TEST(ProcessorRun, FadeAtVeryLowRatesUsesTheFloorOf1000Hz) {
    // The step is 50 / 1000 = 0.05 here. Taken from the true rate it would be 0.1, and the fade
    // would be over by frame 109, where a half is expected.
    const std::vector<float> s = mixShares(500, {{100, 1.0f}}, 200, 50);
    if (std::isnan(s[105]) && std::isnan(s[110]))
        GTEST_SKIP() << "processed signal equals the dry one: no fade to observe";
    if (!std::isnan(s[109])) {
        EXPECT_NEAR(s[109], 0.5f, 2e-3f);
    }  // 20 frames for the whole fade
    if (!std::isnan(s[119])) {
        EXPECT_NEAR(s[119], 0.0f, 2e-3f);
    }
}

} // namespace
