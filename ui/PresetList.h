#pragma once
// The editor's preset list: the factory presets first, then the user preset files in name order,
// and how the "preset" and "meter_reset" state texts are read against it. No window involved.

#include "ui/PresetEntry.h"

#include <cstdint>
#include <string>
#include <vector>

// The prefix that marks a user preset in the "preset" state; exact and case-sensitive.
inline constexpr char kUserPresetStatePrefix[] = "user:";
inline constexpr size_t kUserPresetStatePrefixLength = sizeof(kUserPresetStatePrefix) - 1;

// Replaces the list with the factory table and a fresh scan of the user preset folder, and
// gives the number of factory entries at its front.
void buildPresetList(std::vector<PresetEntry>& presets, int32_t& factoryCount);

// The first entry, in list order, of the given kind whose name equals name byte for byte; -1
// when there is none.
int32_t findPresetEntry(const std::vector<PresetEntry>& presets, bool isUser, const std::string& name);

// The entry a "preset" state text names: "user:" followed by a user preset's name, or a factory
// preset's name alone. -1 when none matches.
int32_t presetIndexForState(const std::vector<PresetEntry>& presets, const std::string& state);

// The "preset" state text that names an entry.
std::string presetStateForEntry(const PresetEntry& entry);

// A "meter_reset" text as a counter: leading blanks and one sign are accepted, reading stops at
// the first non-digit, no digit gives 0, and numbers past the 32-bit range saturate.
int32_t parseMeterResetCounter(const char* text);
