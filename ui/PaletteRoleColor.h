#pragma once
// The palette colour of a role (PaletteRole.h), for the drawing code.

#include "ui/Palette.h"
#include "ui/PaletteRole.h"

inline const DGL_NAMESPACE::Color& paletteRoleColor(PaletteRole role) {
    switch (role) {
    case kRoleTextMid: return kColorTextMid;
    case kRoleTextDim: return kColorTextDim;
    case kRoleAccent: return kColorAccent;
    case kRoleRed: return kColorRed;
    case kRoleGreen: return kColorGreen;
    case kRoleTextBright: break;
    }
    return kColorTextBright;
}
