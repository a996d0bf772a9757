#pragma once
// Which palette colour a piece of text or a mark takes, named without the drawing library so that
// the panels' choices can be checked without a window. PaletteRoleColor.h turns a role into the
// colour itself.

#include <cstdint>

enum PaletteRole : int32_t {
    kRoleTextBright = 0,
    kRoleTextMid,
    kRoleTextDim,
    kRoleAccent,
    kRoleRed,
    kRoleGreen,
};
