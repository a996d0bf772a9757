#include "presets/PresetName.h"

#include <cstddef>

namespace {

bool isContinuationByte(unsigned char b) { return (b & 0xC0u) == 0x80u; }

// Bytes of a sequence announced by a lead byte, or 1 for everything that is not a lead byte.
size_t announcedLength(unsigned char b) {
    if ((b & 0xE0u) == 0xC0u) return 2;
    if ((b & 0xF0u) == 0xE0u) return 3;
    if ((b & 0xF8u) == 0xF0u) return 4;
    return 1;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

} // namespace

std::string sanitizePresetName(const std::string& name) {
    std::string result;
    // Every kept character holds at most four bytes, so this is the largest the result can get.
    result.reserve(kMaxPresetNameLength * 4);
    const size_t size = name.size();
    uint32_t kept = 0;
    size_t pos = 0;
    while (pos < size && kept < kMaxPresetNameLength) {
        const unsigned char b = static_cast<unsigned char>(name[pos]);
        if (b < 0x80u) {
            ++pos;
            if (b < 0x20u || b == 0x7Fu || isForbiddenNameChar(char(b))) continue;
            result.push_back(char(b));
            ++kept;
            continue;
        }
        size_t end = pos + 1;
        const size_t limit = pos + announcedLength(b);
        while (end < limit && end < size && isContinuationByte(static_cast<unsigned char>(name[end])))
            ++end;
        result.append(name, pos, end - pos);
        ++kept;
        pos = end;
    }
    while (!result.empty() && (result.back() == ' ' || result.back() == '.')) result.pop_back();
    size_t lead = 0;
    while (lead < result.size() && result[lead] == ' ') ++lead;
    result.erase(0, lead);
    return result;
}

bool isReservedDeviceName(const std::string& sanitizedName) {
    // Windows looks at the part before the first full stop, with trailing spaces ignored.
    size_t stem = sanitizedName.find('.');
    if (stem == std::string::npos) stem = sanitizedName.size();
    while (stem > 0 && sanitizedName[stem - 1] == ' ') --stem;
    std::string base;
    for (size_t i = 0; i < stem && i < 8; ++i) base.push_back(lowerAscii(sanitizedName[i]));
    if (stem > 8) return false;
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" ||
        base == "conout$")
        return true;
    if (base.size() < 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0))
        return false;
    const std::string digit = base.substr(3);
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    // The superscript digits one, two and three also name ports.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}
