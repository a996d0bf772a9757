/*
 * Pins how free text becomes a preset name and which names count as Windows device names. A table
 * of inputs drives the sanitiser, and each result is fed through it again to show that a second
 * pass changes nothing. The forbidden characters and the device names are then tested directly
 * through their own predicates, apart from the sanitiser.
 */
#include <gtest/gtest.h>

#include <string>

#include "presets/PresetName.h"

namespace {

struct SanitizeCase {
    const char* label;
    // A std::string rather than a C string, so that an input can contain a zero byte; such a case
    // must give its length explicitly.
    std::string input;
    std::string expected;
};

std::string repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

} // namespace

TEST(SanitizePresetName, Cases) {
    const std::string letters45 = repeat("abcdefghi", 5);
    const std::string twoByte = "\xC3\xA9";  // e with acute accent
    // The limit counts characters before trimming. Three spaces and 45 letters are cut to three
    // spaces and 37 letters, and the spaces then go. With 39 letters and " .b" the cut leaves one
    // trailing space, which the trim removes. Full stops are trimmed only at the end, spaces at
    // both ends.
    const SanitizeCase cases[] = {
        {"plain", "Warm Master", "Warm Master"},
        {"empty", "", ""},
        {"only spaces and full stops", " . .. ", ""},
        {"trims both ends", "  My Preset.. ", "My Preset"},
        {"leading full stop stays", ". a .", ". a"},
        {"forbidden characters dropped", "a/b:c*d", "abcd"},
        {"all nine forbidden", "x\\/:*?\"<>|y", "xy"},
        {"tab and line feed dropped", "a\tb\nc\r", "abc"},
        {"DEL and other controls dropped", std::string("a\x7f\x01 b\0c", 7), "a bc"},
        {"cut at 40 counts leading spaces", "   " + letters45, letters45.substr(0, 37)},
        {"cut before trim keeps trailing trim", repeat("a", 39) + " .b", repeat("a", 39)},
        {"40 two-byte characters pass", repeat(twoByte, 40), repeat(twoByte, 40)},
        {"41st two-byte character cut", repeat(twoByte, 41), repeat(twoByte, 40)},
        {"lead byte then slash", "\xC3/x", "\xC3x"},
        {"lead byte at the end", "ab\xE2\x82", "ab\xE2\x82"},
        {"four-byte character", "\xF0\x9F\x8E\xB5 mix", "\xF0\x9F\x8E\xB5 mix"},
        {"lone continuation and high bytes kept", "\x80\xFF", "\x80\xFF"},
        {"dropped byte does not join a lead with its continuation", "\xC3:\xA9", "\xC3\xA9"},
        {"climbing names lose their way", "../..\\etc", "....etc"},
        {"dots alone vanish", "..", ""},
        {"drive prefix loses its colon", "C:\\Windows", "CWindows"},
    };
    for (const SanitizeCase& c : cases) {
        const std::string once = sanitizePresetName(c.input);
        EXPECT_EQ(once, c.expected) << c.label;
        EXPECT_EQ(sanitizePresetName(once), once) << c.label << " (idempotence)";
    }
}

TEST(SanitizePresetName, ForbiddenSetIsExactlyTheNine) {
    int count = 0;
    // Goes through each non-zero byte value, including those that turn negative where char is
    // signed; zero is checked on its own below.
    for (int c = 1; c < 256; ++c) count += isForbiddenNameChar(char(c)) ? 1 : 0;
    EXPECT_EQ(count, int(kForbiddenNameCharCount));
    EXPECT_FALSE(isForbiddenNameChar('\0'));
    // The count limits how many characters are forbidden and this loop shows that these nine are
    // among them, so with a count of nine no other can be.
    for (char c : std::string("\\/:*?\"<>|")) EXPECT_TRUE(isForbiddenNameChar(c)) << c;
}

TEST(ReservedDeviceName, WindowsDeviceNamesAreRecognised) {
    // Case does not matter, and neither does what follows the first full stop, nor a space before
    // it. The bytes C2 B9 are a superscript one, which counts as a port digit.
    for (const char* name : {"CON", "con", "Nul", "PRN", "aux", "COM1", "lpt9", "com0", "NUL.backup", "CON .x",
                             "COM\xC2\xB9", "CONIN$", "conout$"})
        EXPECT_TRUE(isReservedDeviceName(name)) << name;
    // Near misses: a port name needs exactly one digit, so "LPT" and "COM10" both pass as
    // ordinary, and ".CON" has nothing before its full stop.
    for (const char* name : {"", "CONSOLE", "Con Man", "COM10", "COMA", "xNUL", ".CON", "LPT", "nul2", "Auxiliary"})
        EXPECT_FALSE(isReservedDeviceName(name)) << name;
}
