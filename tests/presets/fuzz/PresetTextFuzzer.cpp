// libFuzzer target for the preset text and name rules. Built and run by scripts/fuzz-presets.sh.
// Any broken property aborts, which libFuzzer reports as a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "presets/PresetName.h"
#include "presets/PresetText.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Characters as sanitizePresetName delimits them.
size_t countCharacters(const std::string& name) {
    size_t count = 0;
    size_t pos = 0;
    while (pos < name.size()) {
        const unsigned char b = static_cast<unsigned char>(name[pos]);
        size_t announced = 1;
        if ((b & 0xE0u) == 0xC0u) announced = 2;
        else if ((b & 0xF0u) == 0xE0u) announced = 3;
        else if ((b & 0xF8u) == 0xF0u) announced = 4;
        size_t end = pos + 1;
        while (end < pos + announced && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0u) == 0x80u)
            ++end;
        pos = end;
        ++count;
    }
    return count;
}

void checkName(const std::string& name) {
    require(countCharacters(name) <= kMaxPresetNameLength);
    for (char c : name) {
        const unsigned char b = static_cast<unsigned char>(c);
        require(b >= 0x20u && b != 0x7Fu && !isForbiddenNameChar(c));
    }
    require(name.empty() || (name.back() != ' ' && name.back() != '.' && name.front() != ' '));
    require(sanitizePresetName(name) == name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    checkName(sanitizePresetName(input));

    std::string name = "stale";
    float values[kInputParameterCount];
    for (float& v : values) v = -12345.0f;
    const bool accepted = parsePresetText(input, name, values);
    checkName(name);
    for (uint32_t i = 0; i < kInputParameterCount; ++i)
        require(values[i] >= kParameterTable[i].min && values[i] <= kParameterTable[i].max);

    // What was read writes back as a text that reads back the same, bit for bit.
    std::string nameBack;
    float back[kInputParameterCount];
    require(parsePresetText(serializePreset(name, values), nameBack, back));
    require(nameBack == name);
    for (uint32_t i = 0; i < kInputParameterCount; ++i) require(back[i] == values[i]);
    (void)accepted;
    return 0;
}
