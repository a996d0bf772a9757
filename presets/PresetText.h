#pragma once
// The text of a user preset file: a header line, a name line and one "symbol=integer" line per
// input parameter, the integer being the value times 10000. Plain C++, no file access.

#include <string>

#include "plugin/ParameterTable.h"

inline constexpr const char kPresetHeaderLine[] = "# QUELLOR VX preset";

// The complete file text for a name (sanitised here) and the 34 values in table order. A value that
// is not a number is written as its row's default; an infinite or huge one saturates, so that the
// text always reads back inside the row's range.
std::string serializePreset(const std::string& name, const float (&values)[kInputParameterCount]);

// Reads a preset text. Always sets name to "" and values to the table defaults first, then applies
// every usable line; returns true when at least one parameter line was accepted. Never fails on
// any input: bad lines are skipped, out-of-range values are clamped to the row's range.
bool parsePresetText(const std::string& text, std::string& name, float (&values)[kInputParameterCount]);
