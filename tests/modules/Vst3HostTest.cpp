// The VST3 module through our VST3 test host (tests/hosts/Vst3Host.h): the platform's entry points,
// the factory, and the component with its audio processor and edit controller.

#include "tests/hosts/Vst3Host.h"
#include "tests/modules/ModuleChecks.h"
#include "tests/hosts/TerminalCapture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

using namespace test_hosts;
using namespace module_checks;

namespace {

// Compares the module file's own export list with the entry points of the current platform, so a
// symbol that leaks out fails the test as much as an entry point that has gone missing.
TEST(Vst3Module, ExportsOnlyTheEntryPoints) {
    EXPECT_TRUE(exportsExactly(kVst3ModulePath, kVst3EntryPoints));
}

// Reads class 0 through the base factory interface and again through version 2, because hosts use
// either one and both have to give the same id and name. An instance then supplies the
// controller's id for the last check.
TEST(Vst3Module, FactoryAndClassDescribeThePlugin) {
    REQUIRE_USABLE(vst3Module());
    v3_plugin_factory** factory = vst3Module().factory;

    v3_factory_info factoryInfo{};
    ASSERT_EQ(v3_cpp_obj(factory)->get_factory_info(factory, &factoryInfo), V3_OK);
    std::printf("factory vendor \"%s\", url \"%s\"\n", factoryInfo.vendor, factoryInfo.url);
    EXPECT_STREQ(factoryInfo.vendor, "brenik");

    const int32_t classes = v3_cpp_obj(factory)->num_classes(factory);
    std::printf("%d class(es)\n", int(classes));
    // Asks for at least one class rather than exactly one, as a factory may also list a controller
    // as a class of its own. It is an assertion because class 0 is read next.
    ASSERT_GE(classes, 1);

    v3_class_info info{};
    ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &info), V3_OK);
    EXPECT_TRUE(classIdIs(info.class_id, 'c', 'l', 'a', 's')) << "class id " << describeClassId(info.class_id);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "QUELLOR VX");

    // The query hands out a further reference to the factory, which has to be given back once the
    // class record has been read.
    v3_plugin_factory_2** factory2 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &factory2), V3_OK);
    ASSERT_NE(factory2, nullptr);
    v3_class_info_2 info2{};
    ASSERT_EQ(v3_cpp_obj(factory2)->get_class_info_2(factory2, 0, &info2), V3_OK);
    // The record was filled into info2, a struct of this test, so the reference can go before the
    // strings are read.
    v3_cpp_obj_unref(factory2);
    // One text with every field, attached to the checks below, so that a single failure shows the
    // whole record.
    const std::string row = std::string("name \"") + info2.name + "\", vendor \"" + info2.vendor + "\", version \"" +
                            info2.version + "\", sub-categories \"" + info2.sub_categories + "\"";
    EXPECT_TRUE(classIdIs(info2.class_id, 'c', 'l', 'a', 's')) << "class id " << describeClassId(info2.class_id);
    EXPECT_STREQ(info2.sub_categories, "Fx|Dynamics|Mastering") << row;
    EXPECT_STREQ(info2.vendor, "brenik") << row;
    EXPECT_STREQ(info2.name, "QUELLOR VX") << row;
    EXPECT_STREQ(info2.version, "1.1.0") << row;

    // The controller class carries the same unique and brand words.
    Vst3Instance instance;
    REQUIRE_USABLE(instance);
    v3_tuid controllerId{};
    // The controller's id differs from the component's in its second word only. classIdIs compares
    // the other three words with the same fixed codes in both cases.
    ASSERT_EQ(instance.comp()->get_controller_class_id(instance.component, controllerId), V3_OK);
    EXPECT_TRUE(classIdIs(controllerId, 'c', 't', 'r', 'l')) << "controller id " << describeClassId(controllerId);
}

// Goes over the parameters twice: first over the whole list the controller reports, then over ours
// alone, each compared with its declared kind, unit, range and default.
TEST(Vst3Module, ControllerDescribesTheParameters) {
    Vst3Instance instance;
    REQUIRE_USABLE(instance);
    std::printf("%d controller parameters (%s controller):\n%s", int(instance.controllerParameterCount),
                instance.separateController ? "separate" : "shared", instance.parameterListing.c_str());

    for (int32_t k = 0; k < instance.controllerParameterCount; ++k) {
        v3_param_info info{};
        ASSERT_EQ(instance.ctrl()->get_parameter_info(instance.controller, k, &info), V3_OK);
        // Hosts tie their own bypass switch to the parameter that carries this flag, so a second
        // one would be ambiguous. That ours does carry it is checked by the flag comparison in the
        // next loop.
        if (info.param_id != instance.ids[kBypassParameter]) {
            EXPECT_FALSE(info.flags & V3_PARAM_IS_BYPASS) << "index " << k << " flagged bypass";
        }
        // The format forbids the pair; the framework's own parameters included.
        EXPECT_FALSE((info.flags & V3_PARAM_CAN_AUTOMATE) && (info.flags & V3_PARAM_READ_ONLY))
            << "index " << k << " is automatable and read-only";
    }

    for (uint32_t i = 0; i < kParameterCount; ++i) {
        const v3_param_id id = instance.ids[i];
        v3_param_info info{};
        // Ours stand at the end of the controller's list, so the index is counted from there. If
        // the controller reported 50 parameters and 48 were ours, our index 0 would be controller
        // index 2.
        ASSERT_EQ(instance.ctrl()->get_parameter_info(instance.controller,
                                                      instance.controllerParameterCount - int32_t(kParameterCount) + int32_t(i),
                                                      &info),
                  V3_OK);
        // std::hex stays in force on a stream, so the flags are written last. A number added after
        // them would come out in hexadecimal too.
        std::ostringstream rowText;
        rowText << "our index " << i << ": id " << info.param_id << " \"" << fromUtf16(info.title, 128) << "\" units \""
                << fromUtf16(info.units, 128) << "\" steps " << info.step_count << " default "
                << info.default_normalised_value << " flags 0x" << std::hex << info.flags;
        const std::string row = rowText.str();

        const DeclaredParameter p = declaredParameter(i);
        // Read-only outputs are never automatable as well: the format forbids the pair.
        int32_t flags = V3_PARAM_READ_ONLY;
        if (p.kind == DeclaredParameter::kInput)
            flags = V3_PARAM_CAN_AUTOMATE;
        else if (p.kind == DeclaredParameter::kBypass)
            flags = V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS;
        // Compared as a whole value rather than bit by bit, so an unexpected extra flag fails as
        // well as a missing one.
        EXPECT_EQ(info.flags, flags) << row;
        // In VST3 a step count of 0 means a continuous parameter and 1 a switch with two states.
        EXPECT_EQ(info.step_count, p.toggle ? 1 : 0) << row;
        EXPECT_EQ(fromUtf16(info.units, 128), p.unit) << row;
        // The expected value assumes a linear range whose ends differ. A range of -20 to 0 with a
        // default of -5 would give 15 / 20 = 0.75.
        EXPECT_NEAR(info.default_normalised_value, (p.def - p.min) / (p.max - p.min), 1e-6) << row;
        EXPECT_NEAR(instance.ctrl()->normalised_parameter_to_plain(instance.controller, id, 0.0), p.min, 1e-4) << row;
        EXPECT_NEAR(instance.ctrl()->normalised_parameter_to_plain(instance.controller, id, 1.0), p.max, 1e-4) << row;
        // The earlier checks look at descriptions and conversions. This one reads the current
        // value, which in an instance nobody has touched must be the default.
        EXPECT_NEAR(instance.plain(i), p.def, 1e-4) << row;
    }
}

TEST(Vst3Module, StereoBusesAndLatencyAtCommonRates) {
    Vst3Instance instance;
    REQUIRE_USABLE(instance);
    for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
        const char* name = direction == V3_INPUT ? "input" : "output";
        ASSERT_EQ(instance.comp()->get_bus_count(instance.component, V3_AUDIO, direction), 1) << name;
        v3_bus_info bus{};
        ASSERT_EQ(instance.comp()->get_bus_info(instance.component, V3_AUDIO, direction, 0, &bus), V3_OK) << name;
        EXPECT_EQ(bus.channel_count, 2) << name << " bus \"" << fromUtf16(bus.bus_name, 128) << "\"";
        EXPECT_EQ(bus.bus_type, V3_MAIN) << name;
        v3_speaker_arrangement arrangement = 0;
        ASSERT_EQ(instance.proc()->get_bus_arrangement(instance.processor, direction, 0, &arrangement), V3_OK) << name;
        // Two channels alone do not say which speakers they feed, so the arrangement has to be
        // exactly left and right.
        EXPECT_EQ(arrangement, v3_speaker_arrangement(V3_SPEAKER_L | V3_SPEAKER_R)) << name;
    }
    // A host asking for mono gets a refusal.
    v3_speaker_arrangement mono[1] = {V3_SPEAKER_M};
    v3_speaker_arrangement monoOut[1] = {V3_SPEAKER_M};
    // Any result other than V3_OK counts as a refusal. The instance goes on to be used below,
    // where activate asks for stereo first.
    EXPECT_NE(instance.proc()->set_bus_arrangements(instance.processor, mono, 1, monoOut, 1), V3_OK);

    // The latency does not scale with the rate: twice the 101 frames of 48 kHz would be 202, yet
    // 96 kHz gives 173. 48 kHz is repeated at the end so that a value left over from 96 kHz would
    // be noticed.
    const struct {
        double rate;
        uint32_t latency;
    } cases[] = {{48000, 101}, {44100, 95}, {96000, 173}, {48000, 101}};
    for (const auto& c : cases) {
        ASSERT_TRUE(instance.activate(c.rate, 1024)) << c.rate;
        EXPECT_EQ(instance.proc()->get_latency_samples(instance.processor), c.latency) << "at " << c.rate << " Hz";
        // VST3 allows a new processing set-up only while the component is inactive, so each case
        // has to end this way before the next one sets another rate.
        instance.deactivate();
    }
}

TEST(Vst3Module, ProcessedAudioArrivesAfterExactlyTheLatency) {
    // Returns a new instance whenever it is called, so the run at 44.1 kHz need not reuse the one
    // that ran at 48 kHz.
    const auto make = [] { return std::make_unique<Vst3Instance>(); };
    expectImpulseAfterTheLatency(make, 48000, 1000);
    expectImpulseAfterTheLatency(make, 44100, 37);
}

// Takes two instances because the output during a fade is a mix of processed and delayed dry
// signal. The processed part of that mix can only be known from an instance that is never
// bypassed.
TEST(Vst3Module, HostBypassFadesToTheDelayedDryInputAndBack) {
    Vst3Instance bypassed;
    Vst3Instance reference;
    expectBypassCrossfade(bypassed, reference, 480, 9600, {1920, 4800});
}

// One instance saves, the saved text is parsed and its preset name edited, and a second instance
// loads the result and has to save the same again.
TEST(Vst3Module, StateRoundTripCarriesParametersAndPreset) {
    FrameworkState state;
    {
        // The source is destroyed at the end of this block, before the second instance exists, so
        // the values can reach that one only through the saved text.
        Vst3Instance source;
        REQUIRE_USABLE(source);
        // A fatal assertion inside a helper leaves just the helper, so this wrapper is what stops
        // the test. The ceiling is sent normalized, hence the conversion from -2.5.
        ASSERT_NO_FATAL_FAILURE(state = savedAfter(source, {{0, source.ids[kParamCeiling],
                                                             source.normalized(kParamCeiling, -2.5)},
                                                            {0, source.ids[kParamDelta], 1.0}}));
    }
    // Taken before the lookups below, because operator[] on a map adds an empty entry for a key
    // that is not there. This way the text shows only what was really saved.
    const std::string savedText = describeFrameworkState(state);
    EXPECT_EQ(state.states["preset"], "Init") << savedText;
    EXPECT_EQ(state.states["meter_reset"], "0") << savedText;
    // The inputs plus the bypass, which leaves no room for meter readings. The count has to come
    // before the lookups in this map, since looking up a missing key would add an entry and raise
    // it.
    EXPECT_EQ(state.parameters.size(), size_t(kInputParameterCount) + 1) << savedText;
    // A missing key would give an empty text, which atof turns into 0, so it fails this check as
    // well.
    EXPECT_NEAR(std::atof(state.parameters["ceiling"].c_str()), -2.5, 1e-5) << savedText;
    EXPECT_EQ(state.parameters["delta"], "1") << savedText;

    // Changed to something other than the name the source saved. An instance that ignored the
    // stored name and kept its initial one would otherwise pass unnoticed.
    state.states["preset"] = "user:Night Master";
    Vst3Instance restored;
    REQUIRE_USABLE(restored);
    // An empty stream is refused and changes nothing.
    EXPECT_NE(loadState(restored, {}), V3_OK);
    // Still the default ceiling, not the -2.5 of the source.
    EXPECT_NEAR(restored.plain(kParamCeiling), -1.0, 1e-5);

    ASSERT_EQ(loadState(restored, serializeFrameworkState(state)), V3_OK);
    EXPECT_NEAR(restored.plain(kParamCeiling), -2.5, 1e-5);
    EXPECT_NEAR(restored.plain(kParamDelta), 1.0, 1e-9);
    // The source never changed this parameter, so loading has to leave it at its default in the
    // table.
    EXPECT_NEAR(restored.plain(kParamInput), kParameterTable[kParamInput].def, 1e-5);

    // The preset name is no parameter and cannot be read through the controller, so saving once
    // more is the way to see that it arrived.
    expectSavesTheRestoredState(restored, state);
}

// A value the host sets through the controller reads back through it, and, the processor and the
// controller being one object here, is the processor's value: the bypass set so crossfades to the
// delayed dry input as one sent with the audio does.
TEST(Vst3Module, ControllerValuesReadBackAndReachTheProcessor) {
    const double rate = 48000;
    Vst3Instance instance;
    REQUIRE_USABLE(instance);
    ASSERT_TRUE(instance.activate(rate, 480));
    const double ceiling = instance.normalized(kParamCeiling, -2.5);
    EXPECT_EQ(instance.ctrl()->set_parameter_normalised(instance.controller, instance.ids[kParamCeiling], ceiling), V3_OK);
    EXPECT_NEAR(instance.plain(kParamCeiling), -2.5, 1e-4);
    EXPECT_EQ(instance.ctrl()->set_parameter_normalised(instance.controller, instance.ids[kBypassParameter], 1.0), V3_OK);
    // Compared exactly: 1.0 has an exact floating-point form and no conversion to plain units is
    // involved.
    EXPECT_EQ(instance.ctrl()->get_parameter_normalised(instance.controller, instance.ids[kBypassParameter]), 1.0);
    // Out of range, and meter readings, which only the processor writes.
    EXPECT_NE(instance.ctrl()->set_parameter_normalised(instance.controller, instance.ids[kParamCeiling], 1.5), V3_OK);
    // The reading is noted first and compared with itself afterwards, so the test does not depend
    // on what the meter shows. The result code of the attempted write is left open; only the value
    // counts.
    const double meter = instance.ctrl()->get_parameter_normalised(instance.controller, instance.ids[kFirstOutputParameter]);
    instance.ctrl()->set_parameter_normalised(instance.controller, instance.ids[kFirstOutputParameter], 0.5);
    EXPECT_EQ(instance.ctrl()->get_parameter_normalised(instance.controller, instance.ids[kFirstOutputParameter]), meter);

    const StereoSignal input = sine(4800, 997.0, rate, 0.5f);
    // 101 frames is the latency at 48 kHz, as in the table of the latency test.
    const StereoSignal dry = delayed(input, 101);
    StereoSignal out = silence(input.frames());
    ASSERT_TRUE(instance.render(input, out, 480));
    // Starts two blocks in, so the fade has to be over within 960 frames, or 20 ms. From there the
    // samples must match exactly, since the dry path does nothing but delay.
    EXPECT_TRUE(samplesEqual(out.left, dry.left, 960, input.frames())) << "left";
    EXPECT_TRUE(samplesEqual(out.right, dry.right, 960, input.frames())) << "right";
}

// Hosts flush parameter changes in calls with 0 frames and no buses. The changes are applied before
// the next audio, an id that is no parameter is passed over without losing the changes after it, and
// what a call reports goes nowhere when the host passes no output list. The same run the format's
// validator makes: set through the controller, flushed, saved, changed, restored.
TEST(Vst3Module, ChangesInAFlushCallReachTheProcessor) {
    const double rate = 48000;
    Vst3Instance instance;
    REQUIRE_USABLE(instance);
    ASSERT_TRUE(instance.activate(rate, 480));
    // Both rounds use the same instance, so the second also shows that a restored state does not
    // hinder later changes.
    for (const bool outputList : {true, false}) {
        SCOPED_TRACE(outputList ? "with an output list" : "without an output list");
        instance.passOutputChanges = outputList;
        // The unknown id comes first on purpose. Code that stopped at it would leave the bypass at
        // 0 and fail the next check.
        const ParamChange on[] = {{0, 0xFFFFFFFFu, 1.0}, {0, instance.ids[kBypassParameter], 1.0}};
        ASSERT_TRUE(instance.flush(on, 2));
        EXPECT_EQ(instance.ctrl()->get_parameter_normalised(instance.controller, instance.ids[kBypassParameter]), 1.0);

        const StereoSignal input = sine(4800, 997.0, rate, 0.5f);
        StereoSignal out = silence(input.frames());
        ASSERT_TRUE(instance.render(input, out, 480));
        // The rings hold the previous round's input before the first latency's worth of frames.
        const StereoSignal dry = delayed(input, 101);
        // Frame 1100 lies beyond both the 101 frames of older input and the fade, which the test
        // above expects to be over by frame 960.
        EXPECT_TRUE(samplesEqual(out.left, dry.left, 1100, input.frames())) << "left";

        std::vector<char> saved;
        // Saved while the bypass is on, so that loading it after the bypass was switched off has a
        // visible effect.
        ASSERT_TRUE(saveState(instance, saved));
        const ParamChange off[] = {{0, instance.ids[kBypassParameter], 0.0}};
        instance.ctrl()->set_parameter_normalised(instance.controller, instance.ids[kBypassParameter], 0.0);
        ASSERT_TRUE(instance.flush(off, 1));
        EXPECT_EQ(instance.ctrl()->get_parameter_normalised(instance.controller, instance.ids[kBypassParameter]), 0.0);
        EXPECT_EQ(loadState(instance, saved), V3_OK);
        EXPECT_EQ(instance.ctrl()->get_parameter_normalised(instance.controller, instance.ids[kBypassParameter]), 1.0)
            << "the restored bypass is not in the controller";
        // The load switched the bypass on again. Switching it off here gives the next round a real
        // change to send.
        ASSERT_TRUE(instance.flush(off, 1));
    }
}

// The format does not fix what a host passes. A call before the host set up processing, a block far
// longer than the one it announced, buses and channel lists that are missing, short or too long:
// each is processed, and nothing is read or written outside a buffer (the sanitizer build checks).
TEST(Vst3Module, OddCallsStayInsideTheirBuffers) {
    // The channels differ in size and sign, so swapped or merged channels would not pass for
    // correct ones.
    const StereoSignal input = impulse(10000, 300, 0.25f, -0.125f);
    {
        SCOPED_TRACE("no set-up, no activation");
        Vst3Instance instance;
        REQUIRE_USABLE(instance);
        StereoSignal output = silence(input.frames());
        ASSERT_TRUE(instance.render(input, output, 1000));
        EXPECT_TRUE(allFinite(output));
        // No rate was announced here, so the latency is asked of the instance instead of being
        // taken as 101.
        EXPECT_TRUE(impulseAlignedAt(output.left, 300, instance.proc()->get_latency_samples(instance.processor), 0.25f));
    }
    {
        SCOPED_TRACE("a block of 10000 after announcing 64");
        Vst3Instance instance;
        REQUIRE_USABLE(instance);
        ASSERT_TRUE(instance.activate(48000, 64));
        StereoSignal output = silence(input.frames());
        // The whole signal goes in one call, over 150 times the announced 64 frames, so a work
        // buffer sized by the announcement must not be indexed by the length of the block.
        ASSERT_TRUE(instance.render(input, output, 10000));
        EXPECT_TRUE(impulseAlignedAt(output.left, 300, 101, 0.25f)) << "left";
        // The impulse on this side is negative; the check is given its magnitude.
        EXPECT_TRUE(impulseAlignedAt(output.right, 300, 101, 0.125f)) << "right";
    }
    {
        Vst3Instance instance;
        REQUIRE_USABLE(instance);
        ASSERT_TRUE(instance.activate(48000, 512));
        constexpr int32_t kFrames = 512;
        std::vector<float> channels[6];
        float* pointers[6];
        for (int c = 0; c < 6; ++c) {
            channels[c].assign(kFrames, 0.1f);
            pointers[c] = channels[c].data();
        }
        // Serves as input and output in the same case, so the channel that is present is also
        // processed in place.
        float* withHole[2] = {pointers[0], nullptr};
        // Bus counts and channel counts are set separately, so that a case can contradict itself,
        // as the last one does.
        const struct {
            const char* name;
            int32_t inBuses, inChannels, outBuses, outChannels;
            float** in;
            float** out;
        } cases[] = {
            {"no buses at all", 0, 0, 0, 0, nullptr, nullptr},
            {"a bus without a channel list", 1, 2, 1, 2, nullptr, nullptr},
            {"a channel list with a missing channel", 1, 2, 1, 2, withHole, withHole},
            {"six channels a bus", 1, 6, 1, 6, pointers, pointers},
            {"a bus record, but a bus count of 0", 0, 2, 0, 2, pointers, pointers + 2},
        };
        // The cases share one instance and the same buffers, so what one case writes can be the
        // input of the next.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            v3_audio_bus_buffers inBus{}, outBus{};
            inBus.num_channels = c.inChannels;
            inBus.channel_buffers_32 = c.in;
            outBus.num_channels = c.outChannels;
            outBus.channel_buffers_32 = c.out;
            // Zero initialization leaves the parameter lists and the process context null, so each
            // case also runs without those.
            v3_process_data data{};
            data.process_mode = V3_REALTIME;
            data.symbolic_sample_size = V3_SAMPLE_32;
            data.nframes = kFrames;
            data.num_input_buses = c.inBuses;
            data.num_output_buses = c.outBuses;
            // Depends on the channel count, not on the bus count. That is how the last case passes
            // a bus record while announcing 0 buses.
            data.inputs = c.inChannels > 0 ? &inBus : nullptr;
            data.outputs = c.outChannels > 0 ? &outBus : nullptr;
            EXPECT_EQ(instance.proc()->process(instance.processor, &data), V3_OK);
        }
        for (const std::vector<float>& channel : channels)
            for (float x : channel)
                ASSERT_TRUE(std::isfinite(x));
    }
}

// Nothing the module runs writes to the host's terminal, whatever the host does: the framework's
// complaints about odd calls included (no output list, unknown ids, odd teardown order).
TEST(Vst3Module, WholeLifePrintsNothing) {
    TerminalCapture terminal;
    ASSERT_TRUE(terminal.started());
    {
        // This scope ends the instance before the captured text is read, so anything printed
        // during teardown counts too.
        Vst3Instance instance;
        instance.releaseComponentFirst = true;
        REQUIRE_USABLE(instance);
        instance.passOutputChanges = false;
        StereoSignal input = sine(4096, 440.0, 44100, 0.9f);
        StereoSignal output = silence(input.frames());
        // Rendering before activate is deliberate here: it is one of the odd calls that must stay
        // silent.
        ASSERT_TRUE(instance.render(input, output, 512));
        ASSERT_TRUE(instance.activate(44100, 256));
        // The second change falls at offset 100 of the first 256-frame block. The flush further
        // down sends the same two at offset 0.
        const ParamChange changes[] = {{0, 0xFFFFFFFFu, 0.5}, {100, instance.ids[kParamCeiling], 0.2}};
        bool rendered = false;
        // The result is carried out in a variable, because a fatal assertion inside the lambda
        // would leave only the lambda and not the test.
        runOnAudioThread([&] { rendered = instance.render(input, output, 256, changes, 2); });
        EXPECT_TRUE(rendered);
        ASSERT_TRUE(instance.flush(changes, 2));
        std::vector<char> saved;
        ASSERT_TRUE(saveState(instance, saved));
        EXPECT_EQ(loadState(instance, saved), V3_OK);
        // Reads and then writes an id that no parameter has. The results are ignored, as only
        // printed text matters here.
        instance.ctrl()->get_parameter_normalised(instance.controller, 0xFFFFFFFFu);
        instance.ctrl()->set_parameter_normalised(instance.controller, 0xFFFFFFFFu, 0.5);
        instance.deactivate();
    }
    EXPECT_EQ(terminal.finish(), "");
}

// Output parameters after the known signal of ModuleChecks.h.
TEST(Vst3Module, OutputParametersReadAKnownSignal) {
    // The readings come through the controller in plain units, so they can be compared directly
    // with the LUFS and dB figures of the known signal.
    expectEveryKnownSignalCase([] { return std::make_unique<Vst3Instance>(); },
                               [](Vst3Instance& instance, uint32_t index) { return instance.plain(index); });
}

#ifndef _WIN32
// A Windows module allocates through its own statically linked runtime, which a host cannot
// count; the Linux build covers the processing code, which is the same.
TEST(Vst3Module, ProcessingAllocatesNothingOnTheAudioThread) {
    Vst3Instance instance;
    REQUIRE_USABLE(instance);
    ASSERT_TRUE(instance.activate(48000, 256));

    // 160 blocks of 256 frames, about 0.85 s at 48 kHz.
    const StereoSignal input = sine(256 * 160, 440.0, 48000, 0.9f);
    StereoSignal output = silence(input.frames());
    // The changes come ten blocks apart, each at the start of a block, and so reach the processor
    // one at a time. The band solo is switched while the bypass is on, and after the last change
    // at block 90 another 70 blocks run.
    const ParamChange changes[] = {
        {256 * 10, instance.ids[kParamCeiling], instance.normalized(kParamCeiling, -2.0)},
        {256 * 20, instance.ids[kParamXoverLow], instance.normalized(kParamXoverLow, 300.0)},
        {256 * 30, instance.ids[kParamInput], instance.normalized(kParamInput, 12.0)},
        {256 * 40, instance.ids[kBypassParameter], 1.0},
        {256 * 50, instance.ids[bandParameter(1, kBandSolo)], 1.0},
        {256 * 60, instance.ids[kBypassParameter], 0.0},
        {256 * 70, instance.ids[kParamDelta], 1.0},
        {256 * 80, instance.ids[kParamEqual], 1.0},
        {256 * 90, instance.ids[bandParameter(2, kBandDrive)], instance.normalized(bandParameter(2, kBandDrive), 12.0)},
    };

    // The stream appends to this vector while the state is saved. With 64 KiB reserved it does not
    // have to grow for a state up to that size, so its own storage adds nothing to the count.
    MemoryStream stream;
    stream.bytes.reserve(1 << 16);
    expectProcessingAllocatesNothing(
        [] {
            // The volatile pointers keep the compiler from dropping an allocation that is freed at
            // once. One pair goes through the C functions and one through new and delete.
            void* volatile p = std::calloc(3, 8);
            std::free(p);
            int* volatile q = new int[5];
            delete[] q;
        },
        [&] { instance.comp()->get_state(instance.component, stream.handle()); },
        [&] { return instance.render(input, output, 256, changes, sizeof changes / sizeof changes[0]); });
}

#endif

} // namespace
