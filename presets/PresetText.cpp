/*
 * Turns a set of parameter values into preset text and back again. serializePreset passes each
 * value through encodeValue to get a fixed-point integer; parsePresetText walks the text line by
 * line, finds the table row with findSymbol, decodes with readInteger and clamps to the row's
 * range. Both directions take symbols and defaults from kParameterTable, so after a symbol is
 * renamed, lines carrying the old one are skipped as unknown.
 */
#include "presets/PresetText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "presets/PresetName.h"

namespace {

// NaN compares false with both limits and would reach llround, whose result for it is unspecified,
// so the fallback replaces it first. A value of 0.5 becomes 5000; infinity is caught by the limit
// tests.
int64_t encodeValue(float value, float fallback) {
    const double v = std::isnan(value) ? double(fallback) : double(value);
    const double scaled = v * 10000.0;
    // 2^63 is exact in double; anything at or beyond it has no int64 and saturates like the reader.
    constexpr double kLimit = 9223372036854775808.0;
    if (scaled >= kLimit) return std::numeric_limits<int64_t>::max();
    if (scaled <= -kLimit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::llround(scaled));
}

bool isStrtolSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Base-10 reading in the manner of strtoll over [begin, end), which is not zero-terminated:
// leading white space, one sign, digits up to the first non-digit; saturates on overflow.
bool readInteger(const char* begin, const char* end, int64_t& out) {
    const char* p = begin;
    while (p < end && isStrtolSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // A negative number may reach 2^63, one more than a positive one, so the limit depends on the
    // sign.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1u
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    bool anyDigit = false;
    bool saturated = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        anyDigit = true;
        const uint64_t digit = uint64_t(*p - '0');
        // Testing before multiplying keeps the product from wrapping. With the positive limit and
        // magnitude 922337203685477580, a next digit 7 still fits, while 8 lowers the quotient to
        // 922337203685477579 and saturates.
        if (saturated || magnitude > (limit - digit) / 10u) {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10u + digit;
    }
    if (!anyDigit) return false;
    if (saturated) magnitude = limit;
    // A magnitude of 2^63 has no positive int64 to negate, so the minimum is assigned directly.
    if (negative)
        out = magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    else
        out = int64_t(magnitude);
    return true;
}

int findSymbol(const char* key, size_t length) {
    for (uint32_t i = 0; i < kInputParameterCount; ++i) {
        const char* symbol = kParameterTable[i].symbol;
        // The key points into the text and has no terminator, hence the length test before memcmp.
        // The match is exact, including letter case and spaces.
        if (std::strlen(symbol) == length && std::memcmp(symbol, key, length) == 0) return int(i);
    }
    return -1;
}

} // namespace

std::string serializePreset(const std::string& name, const float (&values)[kInputParameterCount]) {
    std::string text;
    text.reserve(sizeof(kPresetHeaderLine) + 6 + kMaxPresetNameLength * 4 + kInputParameterCount * 32);
    text += kPresetHeaderLine;
    text += "\nname=";
    text += sanitizePresetName(name);
    text += '\n';
    for (uint32_t i = 0; i < kInputParameterCount; ++i) {
        // The longest symbol has 11 bytes and an int64 at most 20 characters: no line fills this.
        char line[96];
        const int length = std::snprintf(line, sizeof(line), "%s=%lld\n", kParameterTable[i].symbol,
                                         static_cast<long long>(encodeValue(values[i], kParameterTable[i].def)));
        // snprintf returns the length it wanted to write, so a cut line is capped at the bytes
        // really stored, without the terminator.
        if (length > 0) text.append(line, size_t(length) < sizeof(line) ? size_t(length) : sizeof(line) - 1);
    }
    return text;
}

bool parsePresetText(const std::string& text, std::string& name, float (&values)[kInputParameterCount]) {
    name.clear();
    for (uint32_t i = 0; i < kInputParameterCount; ++i) values[i] = kParameterTable[i].def;
    uint32_t accepted = 0;
    const char* cursor = text.data();
    const char* const textEnd = cursor + text.size();
    while (cursor < textEnd) {
        const void* feed = std::memchr(cursor, '\n', size_t(textEnd - cursor));
        const char* lineEnd = feed ? static_cast<const char*>(feed) : textEnd;
        const char* lineBegin = cursor;
        // Moves on before any continue below, so a skipped line cannot stall the loop.
        cursor = feed ? lineEnd + 1 : textEnd;

        if (lineEnd == lineBegin) continue;
        // Reading lineEnd[-1] relies on the empty-line test above. A line holding only "\r"
        // becomes empty here, hence the second test.
        if (lineEnd[-1] == '\r') --lineEnd;
        if (lineEnd == lineBegin || *lineBegin == '#') continue;
        const void* equals = std::memchr(lineBegin, '=', size_t(lineEnd - lineBegin));
        if (!equals) continue;
        const char* keyEnd = static_cast<const char*>(equals);
        const char* value = keyEnd + 1;
        const size_t keyLength = size_t(keyEnd - lineBegin);

        if (keyLength == 4 && std::memcmp(lineBegin, "name", 4) == 0) {
            // A later name line replaces an earlier one, and none of them counts towards accepted.
            name = sanitizePresetName(std::string(value, size_t(lineEnd - value)));
            continue;
        }
        const int index = findSymbol(lineBegin, keyLength);
        if (index < 0) continue;
        int64_t integer = 0;
        if (!readInteger(value, lineEnd, integer)) continue;
        ++accepted;
        const ParameterInfo& row = kParameterTable[index];
        // 5000 gives 0.5 again. A saturated integer gives about 9.2e14, which the clamps bring to
        // the row's limit. If a symbol repeats, its last usable line wins.
        float v = static_cast<float>(double(integer) * 0.0001);
        if (v < row.min) v = row.min;
        if (v > row.max) v = row.max;
        values[index] = v;
    }
    return accepted > 0;
}
