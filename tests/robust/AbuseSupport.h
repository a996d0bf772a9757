#pragma once
// What the module hosts' abuse tests share: a saved state that changes every value, hostile
// states, activation in a loop, odd rates, and the check that an instance still processes.

#include "plugin/ParameterTable.h"
#include "tests/hosts/HostSupport.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

// Activation in a loop, at alternating rates and ever longer blocks.
template <class Instance>
void activateInALoop(Instance& instance) {
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(instance.activate(i % 2 ? 44100 : 96000, 64 + 37 * i));
        instance.deactivate();
    }
}

// Rates far below and far above the common ones, rates no host should send (no number, infinite,
// next to zero), then a common one.
constexpr double kOddRates[] = {8000, 22050, 384000, 768000, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), 1e-300, 48000};

// The rate a test signal for an odd rate is made at: the rate itself where it is one.
inline double signalRateFor(double rate) {
    return std::isfinite(rate) && rate >= 1000.0 ? rate : 48000.0;
}

// Values no host should send to our first `count` parameters, one every 7 frames: not-a-number,
// the infinities, +-1e30 and the pair `beyond`, in that order for each parameter.
template <class Instance>
std::vector<test_hosts::ParamChange> wildChanges(const Instance& instance, uint32_t count,
                                                 std::initializer_list<double> beyond) {
    std::vector<double> wild = {std::nan(""), INFINITY, -INFINITY, 1e30, -1e30};
    wild.insert(wild.end(), beyond);
    std::vector<test_hosts::ParamChange> changes;
    for (uint32_t k = 0; k < count; ++k)
        for (double v : wild)
            changes.push_back({changes.size() * 7, instance.parameterId(k), v});
    return changes;
}

// Whatever happened before, the instance renders a sine at 48 kHz to finite output.
template <class Instance>
void expectRendersFinite(Instance& instance, size_t frames, int block, float amplitude) {
    const test_hosts::StereoSignal input = test_hosts::sine(frames, 440.0, 48000, amplitude);
    test_hosts::StereoSignal output = test_hosts::silence(input.frames());
    ASSERT_TRUE(instance.render(input, output, block));
    EXPECT_TRUE(test_hosts::allFinite(output));
}

constexpr size_t kHugeValueBytes = size_t(1) << 20;

// Every input parameter away from its default, at a value that reads back exactly from text.
inline float changedValue(uint32_t index) {
    const ParameterInfo& p = kParameterTable[index];
    return p.def == p.max ? p.min : p.max;
}

inline test_hosts::FrameworkState stateWithEveryValueChanged() {
    test_hosts::FrameworkState state;
    state.states["preset"] = "user:A name long enough to cross several short reads";
    state.states["meter_reset"] = "17";
    for (uint32_t i = 0; i < kInputParameterCount; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(changedValue(i)));
        state.parameters[kParameterTable[i].symbol] = text;
    }
    return state;
}

// The instance's state as it saves it through its host's saveState, read back.
template <class Instance>
test_hosts::FrameworkState savedState(Instance& instance) {
    std::vector<char> bytes;
    test_hosts::FrameworkState state;
    EXPECT_TRUE(saveState(instance, bytes));
    EXPECT_TRUE(test_hosts::parseFrameworkState(bytes, state));
    return state;
}

struct StateCase {
    const char* name;
    std::vector<char> bytes;
    bool failingStream = false;       // every read fails
    bool oversized = false;           // longer than any state a host may hand over
    bool unterminated = false;        // no end mark
    bool hugePreset = false;          // a 1 MiB preset name
    const char* expectedPreset = nullptr;
};

inline std::vector<StateCase> hostileStates() {
    std::vector<StateCase> cases;
    const auto add = [&cases](const char* name, std::vector<char> bytes) {
        StateCase c;
        c.name = name;
        c.bytes = std::move(bytes);
        cases.push_back(std::move(c));
        return &cases.back();
    };
    add("empty", {});

    test_hosts::FrameworkState unknown;
    unknown.states["colour"] = "blue";
    unknown.parameters["no_such_parameter"] = "7";
    unknown.parameters["tp_max"] = "3";
    add("unknown keys", test_hosts::serializeFrameworkState(unknown));

    test_hosts::FrameworkState wild;
    wild.states["preset"] = "Loud Master";
    wild.parameters["ceiling"] = "1e30";
    wild.parameters["xlow"] = "nan";
    wild.parameters["input"] = "-inf";
    wild.parameters["release"] = "not a number at all";
    add("values far outside their ranges", test_hosts::serializeFrameworkState(wild))->expectedPreset = "Loud Master";

    test_hosts::FrameworkState huge;
    huge.states["preset"] = std::string(kHugeValueBytes, 'Q');
    add("huge preset name", test_hosts::serializeFrameworkState(huge))->hugePreset = true;

    test_hosts::FrameworkState hugeNumber;
    hugeNumber.parameters["ceiling"] = std::string(kHugeValueBytes, '9');
    add("huge parameter text", test_hosts::serializeFrameworkState(hugeNumber));

    // Binary values: every byte but the separator and the end mark, in a valid frame.
    test_hosts::FrameworkState binary;
    std::string noise;
    uint32_t seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const char c = char(1 + (seed >> 24) % 253);
        noise += c;
    }
    binary.states["preset"] = noise;
    binary.parameters["ceiling"] = noise.substr(0, 40);
    add("binary values", test_hosts::serializeFrameworkState(binary))->expectedPreset = nullptr;

    // Raw binary, framing bytes included.
    std::vector<char> raw(8192);
    for (char& c : raw) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    add("raw binary", raw);

    std::vector<char> cut = test_hosts::serializeFrameworkState(stateWithEveryValueChanged());
    cut.resize(cut.size() / 2);
    add("cut off half way", cut)->unterminated = true;

    add("longer than the bound", std::vector<char>((size_t(16) << 20) + 100, 'x'))->oversized = true;
    add("failing stream", {'a'})->failingStream = true;
    return cases;
}

} // namespace
