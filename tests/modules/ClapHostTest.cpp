// The CLAP module through our CLAP test host (tests/hosts/ClapHost.h): `clap_entry`, the factory and
// the extensions a host uses (parameters, audio ports, latency, state, processing with parameter
// events and the host bypass).

#include "tests/hosts/ClapHost.h"
#include "tests/modules/ModuleChecks.h"
#include "tests/hosts/TerminalCapture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace test_hosts;
using namespace module_checks;

namespace {

TEST(ClapModule, ExportsOnlyTheEntryRecord) {
    EXPECT_TRUE(exportsExactly(kClapModulePath, {"clap_entry"}));
}

TEST(ClapModule, FactoryDescribesThePlugin) {
    REQUIRE_USABLE(clapModule());
    EXPECT_EQ(clapModule().entry->get_factory("no.such.factory"), nullptr);
    ASSERT_EQ(clapModule().factory->get_plugin_count(clapModule().factory), 1u);
    const clap_plugin_descriptor_t* d = clapModule().factory->get_plugin_descriptor(clapModule().factory, 0);
    ASSERT_NE(d, nullptr);
    const std::string all = describeDescriptor(*d);

    EXPECT_TRUE(clap_version_is_compatible(d->clap_version)) << all;
    EXPECT_STREQ(d->id, kClapPluginId) << all;
    EXPECT_STREQ(d->name, "QUELLOR VX") << all;
    EXPECT_STREQ(d->vendor, "brenik") << all;
    EXPECT_STREQ(d->description, "Three-band limiter and loudness maximizer with a true-peak ceiling") << all;
    // The version the VST3 module reports too; the addresses nobody gave stay empty.
    EXPECT_STREQ(d->version, "1.1.0") << all;
    EXPECT_STREQ(d->url, "") << all;
    EXPECT_STREQ(d->manual_url, "") << all;
    EXPECT_STREQ(d->support_url, "") << all;
    std::vector<std::string> features;
    for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "limiter", "mastering", "stereo"})) << all;
}

TEST(ClapModule, ParametersDescribeTheTable) {
    ClapHost host;
    ClapInstance instance(host);
    REQUIRE_USABLE(instance);
    ASSERT_EQ(instance.params->count(instance.plugin), kParameterCount);

    for (uint32_t i = 0; i < kParameterCount; ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(instance.params->get_info(instance.plugin, i, &info)) << "index " << i;
        const std::string row = describeParam(info);
        EXPECT_EQ(info.id, i) << row;

        const DeclaredParameter p = declaredParameter(i);
        uint32_t flags = CLAP_PARAM_IS_READONLY;
        if (p.kind == DeclaredParameter::kInput)
            flags = CLAP_PARAM_IS_AUTOMATABLE | (p.toggle ? uint32_t(CLAP_PARAM_IS_STEPPED) : 0u);
        else if (p.kind == DeclaredParameter::kBypass)
            flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_AUTOMATABLE;
        EXPECT_EQ(info.name, p.name) << row;
        EXPECT_EQ(info.module, p.symbol) << row;
        EXPECT_EQ(info.flags, flags) << row;
        EXPECT_EQ(info.min_value, p.min) << row;
        EXPECT_EQ(info.max_value, p.max) << row;
        EXPECT_EQ(info.default_value, p.def) << row;
        // Before any audio the values are the defaults, the readings included (-100: no reading).
        EXPECT_EQ(instance.value(i), p.def) << row;
    }
}

TEST(ClapModule, OneStereoInputAndOutputPort) {
    ClapHost host;
    ClapInstance instance(host);
    REQUIRE_USABLE(instance);
    for (bool isInput : {true, false}) {
        ASSERT_EQ(instance.ports->count(instance.plugin, isInput), 1u) << (isInput ? "inputs" : "outputs");
        clap_audio_port_info_t info{};
        ASSERT_TRUE(instance.ports->get(instance.plugin, 0, isInput, &info));
        const std::string row = std::string(isInput ? "input" : "output") + " port \"" + info.name +
                                "\", type " + (info.port_type ? info.port_type : "(none)");
        EXPECT_EQ(info.channel_count, 2u) << row;
        EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN) << row;
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO) << row;
    }
}

TEST(ClapModule, LatencyAfterActivationFollowsTheRate) {
    ClapHost host;
    ClapInstance instance(host);
    REQUIRE_USABLE(instance);
    const struct {
        double rate;
        uint32_t latency;
    } cases[] = {{48000, 101}, {44100, 95}, {88200, 161}, {96000, 173}, {192000, 317}, {48000, 101}};
    for (const auto& c : cases) {
        ASSERT_TRUE(instance.activate(c.rate, 2048)) << c.rate;
        EXPECT_EQ(instance.latency->get(instance.plugin), c.latency) << "at " << c.rate << " Hz";
        instance.deactivate();
    }
}

// Every host extension is optional. A host that offers none and one that offers all we use take the
// plug-in through its life at common rates: processing, state saved and loaded while active,
// deactivation, a main-thread callback, a second activation. No crash, no restart request (the
// latency never changes while active), no latency "changed" call while active, and nothing written
// to the terminal.
TEST(ClapModule, WholeLifeInABareAndAFullHost) {
    for (const bool bare : {true, false}) {
        for (const double rate : {44100.0, 48000.0, 96000.0}) {
            SCOPED_TRACE(testing::Message() << (bare ? "bare" : "full") << " host at " << rate << " Hz");
            ClapHost host(bare);
            TerminalCapture terminal;
            ASSERT_TRUE(terminal.started());
            {
                ClapInstance instance(host);
                REQUIRE_USABLE(instance);
                const StereoSignal input = sine(4096, 997.0, rate, 0.9f);
                StereoSignal output = silence(input.frames());
                std::vector<char> saved;
                for (int round = 0; round < 2; ++round) {
                    ASSERT_TRUE(instance.activate(rate, 512));
                    bool rendered = false;
                    runOnAudioThread([&] { rendered = instance.render(input, output, 512); });
                    EXPECT_TRUE(rendered);
                    EXPECT_TRUE(allFinite(output));
                    EXPECT_TRUE(saveState(instance, saved));
                    EXPECT_TRUE(loadState(instance, saved));
                    instance.deactivate();
                    instance.plugin->on_main_thread(instance.plugin);
                }
                EXPECT_TRUE(loadState(instance, saved));
                instance.plugin->on_main_thread(instance.plugin);
            }
            EXPECT_EQ(terminal.finish(), "");
            EXPECT_EQ(host.restartRequests.load(), 0);
            EXPECT_EQ(host.latencyChanges.load(), 0);
            EXPECT_EQ(host.latencyChangesWhileActive.load(), 0);
        }
    }
}

// The host hears of a latency change once, while it activates the plug-in at another rate, and of
// nothing when the rate stays; a bare host is simply not told.
TEST(ClapModule, LatencyChangedOnlyWhenActivationChangesIt) {
    for (const bool bare : {true, false}) {
        SCOPED_TRACE(bare ? "bare host" : "full host");
        ClapHost host(bare);
        ClapInstance instance(host);
        REQUIRE_USABLE(instance);
        const struct {
            double rate;
            uint32_t latency;
            int changes;
        } steps[] = {{48000, 101, 0}, {48000, 101, 0}, {96000, 173, 1}, {96000, 173, 1}, {44100, 95, 2}};
        const StereoSignal input = silence(1024);
        StereoSignal output = silence(input.frames());
        for (const auto& step : steps) {
            ASSERT_TRUE(instance.activate(step.rate, 256));
            EXPECT_EQ(instance.latency->get(instance.plugin), step.latency);
            EXPECT_TRUE(instance.render(input, output, 256));
            instance.deactivate();
            instance.plugin->on_main_thread(instance.plugin);
            EXPECT_EQ(host.latencyChanges.load(), bare ? 0 : step.changes) << "after " << step.rate << " Hz";
        }
        EXPECT_EQ(host.latencyChangesWhileActive.load(), 0);
        EXPECT_EQ(host.restartRequests.load(), 0);
    }
}

TEST(ClapModule, ProcessedAudioArrivesAfterExactlyTheLatency) {
    ClapHost host;
    const auto make = [&] { return std::make_unique<ClapInstance>(host); };
    expectImpulseAfterTheLatency(make, 48000, 1000);
    expectImpulseAfterTheLatency(make, 44100, 37);
    expectImpulseAfterTheLatency(make, 48000, 4096);
}

TEST(ClapModule, HostBypassFadesToTheDelayedDryInputAndBack) {
    ClapHost host;
    ClapInstance bypassed(host);
    ClapInstance reference(host);
    // On, off, then on and off again before the fade ends: it turns round where it is.
    expectBypassCrossfade(bypassed, reference, 240, 12000, {2400, 6000, 8400, 8640});
    EXPECT_EQ(bypassed.value(kBypassParameter), 0.0);
}

TEST(ClapModule, StateRoundTripCarriesParametersAndPreset) {
    ClapHost host;
    FrameworkState state;
    {
        ClapInstance source(host);
        REQUIRE_USABLE(source);
        ASSERT_NO_FATAL_FAILURE(state = savedAfter(source, {{0, kParamCeiling, -2.5},
                                                            {0, bandParameter(0, kBandRelease), 250.0},
                                                            {0, kParamEqual, 1.0}}));
    }
    const std::string savedText = describeFrameworkState(state);
    EXPECT_EQ(state.states.size(), 2u) << savedText;
    EXPECT_EQ(state.states["preset"], "Init") << savedText;
    EXPECT_EQ(state.states["meter_reset"], "0") << savedText;
    // Every input and the bypass are saved, the meter readings are not.
    EXPECT_EQ(state.parameters.size(), size_t(kInputParameterCount) + 1) << savedText;
    EXPECT_EQ(state.parameters.count("dpf_bypass"), 1u) << savedText;
    EXPECT_EQ(state.parameters.count("tp_max"), 0u) << savedText;
    EXPECT_EQ(std::atof(state.parameters["ceiling"].c_str()), -2.5) << savedText;

    // The project was saved with a user preset chosen in the editor.
    state.states["preset"] = "user:Night Master";
    ClapInstance restored(host);
    REQUIRE_USABLE(restored);
    const int rescansBefore = host.rescans.load();
    ASSERT_TRUE(loadState(restored, serializeFrameworkState(state)));
    EXPECT_GT(host.rescans.load(), rescansBefore) << "the host is told to read the values again";
    for (uint32_t i = 0; i < kInputParameterCount; ++i) {
        double expected = kParameterTable[i].def;
        if (i == kParamCeiling)
            expected = -2.5;
        else if (i == bandParameter(0, kBandRelease))
            expected = 250.0;
        else if (i == kParamEqual)
            expected = 1.0;
        EXPECT_EQ(restored.value(i), expected) << kParameterTable[i].symbol;
    }

    expectSavesTheRestoredState(restored, state);
}

TEST(ClapModule, RestoreIgnoresWhatItDoesNotKnowAndKeepsTheRest) {
    ClapHost host;
    ClapInstance instance(host);
    REQUIRE_USABLE(instance);

    // An empty stream changes nothing.
    EXPECT_TRUE(loadState(instance, {}));
    EXPECT_EQ(instance.value(kParamCeiling), kParameterTable[kParamCeiling].def);

    FrameworkState state;
    state.states["preset"] = "Loud Master";
    state.states["colour"] = "blue";
    state.parameters["ceiling"] = "-2";
    state.parameters["no_such_parameter"] = "7";
    state.parameters["in_l"] = "3"; // a meter reading: not the host's to set
    ASSERT_TRUE(loadState(instance, serializeFrameworkState(state)));
    EXPECT_EQ(instance.value(kParamCeiling), -2.0);
    EXPECT_EQ(instance.value(kFirstOutputParameter), 0.0);
    EXPECT_EQ(instance.value(kParamInput), kParameterTable[kParamInput].def);

    std::vector<char> saved;
    ASSERT_TRUE(saveState(instance, saved));
    FrameworkState reread;
    ASSERT_TRUE(parseFrameworkState(saved, reread));
    const std::string text = describeFrameworkState(reread);
    EXPECT_EQ(reread.states["preset"], "Loud Master") << text;
    EXPECT_EQ(reread.states.count("colour"), 0u) << text;
    EXPECT_EQ(reread.parameters.count("no_such_parameter"), 0u) << text;
    EXPECT_EQ(reread.parameters.size(), size_t(kInputParameterCount) + 1) << text;
}

// ---------------------------------------------------------------------------------------------
// One render of a fixed signal and setting that two builds of the module (Linux and Windows) must
// agree on. A build writes its render to the file named by QUELLOR_CLAP_RENDER_OUT and compares
// with the file named by QUELLOR_CLAP_REFERENCE.

struct Render {
    uint32_t latency = 0;
    double readings[kOutputParameterCount] = {};
    StereoSignal output;
};

const uint32_t kRenderMagic = fourCharCode('Q', 'V', 'X', 'R');
const uint32_t kRenderVersion = 1;

// Three seconds: tones in each band with a noise floor, quiet, then driven far past the ceiling,
// then moderate, so that the band limiters, the final limiter and every meter take part. The noise
// comes from integer arithmetic, identical on every platform.
StereoSignal referenceSignal(double rate) {
    const size_t frames = size_t(3 * rate);
    StereoSignal s = silence(frames);
    const double pi = 3.14159265358979323846;
    uint32_t noise = 12345u;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double level = t < 1.0 ? 0.1 : t < 2.0 ? 2.5 : 0.6;
        noise = noise * 1664525u + 1013904223u;
        const double white = double(int32_t(noise >> 8) - (1 << 23)) / double(1 << 23);
        const double tones = 0.5 * std::sin(2 * pi * 55.0 * t) + 0.3 * std::sin(2 * pi * 997.0 * t) +
                             0.2 * std::sin(2 * pi * 7040.0 * t);
        s.left[i] = float(level * (tones + 0.05 * white));
        s.right[i] = float(level * (0.8 * tones - 0.05 * white + 0.1 * std::sin(2 * pi * 3000.0 * t)));
    }
    return s;
}

bool renderReference(Render& render) {
    const double rate = 48000;
    ClapHost host;
    ClapInstance instance(host);
    if (!instance.failure().empty() || !instance.activate(rate, 256))
        return false;
    render.latency = instance.latency->get(instance.plugin);
    const ParamChange changes[] = {
        {0, kParamInput, 3.0},
        {0, kParamQuellor, 40.0},
        {0, bandParameter(0, kBandDrive), 6.0},
        {0, bandParameter(1, kBandCharacter), 70.0},
        {0, bandParameter(2, kBandDrive), 3.0},
        {0, bandParameter(2, kBandLink), 50.0},
        {size_t(1.5 * rate), kParamCeiling, -2.0},
    };
    const StereoSignal input = referenceSignal(rate);
    render.output = silence(input.frames());
    if (!instance.render(input, render.output, 256, changes, sizeof changes / sizeof changes[0]))
        return false;
    for (uint32_t k = 0; k < kOutputParameterCount; ++k)
        render.readings[k] = instance.value(kFirstOutputParameter + k);
    return true;
}

bool writeRender(const std::string& path, const Render& render) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const uint32_t frames = uint32_t(render.output.frames());
    const uint32_t header[4] = {kRenderMagic, kRenderVersion, render.latency, frames};
    bool ok = std::fwrite(header, sizeof header, 1, file) == 1 &&
              std::fwrite(render.readings, sizeof render.readings, 1, file) == 1 &&
              std::fwrite(render.output.left.data(), sizeof(float), frames, file) == frames &&
              std::fwrite(render.output.right.data(), sizeof(float), frames, file) == frames;
    return std::fclose(file) == 0 && ok;
}

bool readRender(const std::string& path, Render& render) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint32_t header[4] = {};
    bool ok = std::fread(header, sizeof header, 1, file) == 1 && header[0] == kRenderMagic &&
              header[1] == kRenderVersion && header[3] <= (1u << 24);
    if (ok) {
        render.latency = header[2];
        render.output = silence(header[3]);
        ok = std::fread(render.readings, sizeof render.readings, 1, file) == 1 &&
             std::fread(render.output.left.data(), sizeof(float), header[3], file) == header[3] &&
             std::fread(render.output.right.data(), sizeof(float), header[3], file) == header[3] &&
             std::fgetc(file) == EOF;
    }
    std::fclose(file);
    return ok;
}

// The two builds use different maths libraries (single- and double-precision exp, log, pow, tanh,
// sin), whose results may differ in the last bit. Such differences stay tiny through the stable
// filters and limiters (a few 1e-6 measured): samples must agree within 1e-4 of full scale
// (-80 dBFS), readings within 0.005 dB, LU or linear units.
const double kSampleTolerance = 1e-4;
const double kReadingTolerance = 5e-3;

::testing::AssertionResult rendersAgree(const Render& actual, const Render& reference) {
    if (actual.latency != reference.latency)
        return ::testing::AssertionFailure() << "latency " << actual.latency << ", reference " << reference.latency;
    if (actual.output.frames() != reference.output.frames())
        return ::testing::AssertionFailure() << actual.output.frames() << " frames, reference "
                                             << reference.output.frames();
    double largest = 0.0;
    size_t at = 0;
    for (size_t i = 0; i < actual.output.frames(); ++i) {
        const double d = std::max(std::fabs(double(actual.output.left[i]) - reference.output.left[i]),
                                  std::fabs(double(actual.output.right[i]) - reference.output.right[i]));
        if (!(d <= largest))  // also catches a NaN
            largest = d, at = i;
    }
    std::ostringstream readings;
    bool readingsAgree = true;
    for (uint32_t k = 0; k < kOutputParameterCount; ++k) {
        readingsAgree = readingsAgree && std::fabs(actual.readings[k] - reference.readings[k]) <= kReadingTolerance;
        readings << "\n  " << kOutputParameterSymbols[k] << " " << actual.readings[k] << ", reference "
                 << reference.readings[k];
    }
    if (!(largest <= kSampleTolerance) || !readingsAgree)
        return ::testing::AssertionFailure() << "largest sample difference " << largest << " at frame " << at << ": "
                                             << actual.output.left[at] << " / " << actual.output.right[at]
                                             << ", reference " << reference.output.left[at] << " / "
                                             << reference.output.right[at] << "; readings:" << readings.str();
    return ::testing::AssertionSuccess();
}

TEST(ClapModule, RenderMatchesTheReferenceBuild) {
    REQUIRE_USABLE(clapModule());
    Render render;
    ASSERT_TRUE(renderReference(render));

    // Whatever the reference: the render repeats bit for bit in a fresh instance, stays under
    // the ceiling (-1 dBTP, then -2 dBTP once the change at 1.5 s has glided in) and was metered.
    Render again;
    ASSERT_TRUE(renderReference(again));
    EXPECT_TRUE(samplesEqual(again.output.left, render.output.left, 0, render.output.frames())) << "left";
    EXPECT_TRUE(samplesEqual(again.output.right, render.output.right, 0, render.output.frames())) << "right";
    const size_t change = size_t(1.5 * 48000) + render.latency;
    const size_t settled = change + 48000 / 20;
    float peakBefore = 0.0f, peakAfter = 0.0f;
    for (size_t i = 0; i < render.output.frames(); ++i) {
        const float peak = std::max(std::fabs(render.output.left[i]), std::fabs(render.output.right[i]));
        if (i < change)
            peakBefore = std::max(peakBefore, peak);
        else if (i >= settled)
            peakAfter = std::max(peakAfter, peak);
    }
    EXPECT_LE(peakBefore, std::pow(10.0f, -1.0f / 20.0f));
    EXPECT_LE(peakAfter, std::pow(10.0f, -2.0f / 20.0f));
    for (uint32_t k = 0; k < kOutputParameterCount; ++k) {
        const std::string symbol = kOutputParameterSymbols[k];
        if (symbol == "lufs_i" || symbol == "tp_max" || symbol == "gr_final") {
            EXPECT_GT(render.readings[k], symbol == "gr_final" ? 0.0 : -30.0) << symbol;
        }
    }

    if (const char* out = std::getenv("QUELLOR_CLAP_RENDER_OUT")) {
        ASSERT_TRUE(writeRender(out, render)) << "cannot write " << out;
    }
    if (const char* reference = std::getenv("QUELLOR_CLAP_REFERENCE")) {
        Render expected;
        ASSERT_TRUE(readRender(reference, expected)) << "cannot read the reference render " << reference;
        EXPECT_TRUE(rendersAgree(render, expected));
    }
}

// Output parameters after the known signal of ModuleChecks.h.
TEST(ClapModule, OutputParametersReadAKnownSignal) {
    ClapHost host;
    expectEveryKnownSignalCase([&] { return std::make_unique<ClapInstance>(host); },
                               [](ClapInstance& instance, uint32_t index) { return instance.value(index); });
}

#ifndef _WIN32
// A Windows module allocates through its own statically linked runtime, which a host cannot
// count; the Linux build covers the processing code, which is the same.
TEST(ClapModule, ProcessingAllocatesNothingOnTheAudioThread) {
    ClapHost host;
    ClapInstance instance(host);
    REQUIRE_USABLE(instance);
    ASSERT_TRUE(instance.activate(48000, 256));

    const StereoSignal input = sine(256 * 200, 440.0, 48000, 0.9f);
    StereoSignal output = silence(input.frames());
    const ParamChange changes[] = {
        {256 * 10, kParamCeiling, -2.0},        {256 * 20, kParamXoverLow, 300.0},
        {256 * 30, kParamInput, 12.0},          {256 * 40, kParamQuellor, 80.0},
        {256 * 50, kBypassParameter, 1.0},      {256 * 60, bandParameter(1, kBandSolo), 1.0},
        {256 * 70, kBypassParameter, 0.0},      {256 * 80, kParamDelta, 1.0},
        {256 * 90, kParamEqual, 1.0},           {256 * 100, bandParameter(2, kBandDrive), 12.0},
        {256 * 110, kParamAutoRelease, 0.0},    {256 * 120, kParamXoverHigh, 2000.0},
    };
    // Saving a state builds strings.
    OutputStream out;
    out.bytes.reserve(1 << 16);
    expectProcessingAllocatesNothing(
        [] {
            void* volatile p = std::malloc(24);
            std::free(p);
            void* volatile q = ::operator new(40);
            ::operator delete(q);
        },
        [&] { instance.state->save(instance.plugin, &out.stream); },
        [&] { return instance.render(input, output, 256, changes, sizeof changes / sizeof changes[0]); });
}

#endif

} // namespace
