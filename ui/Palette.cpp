/*
 * Defines the shared colours from red, green and blue parts of 0 to 255. They are built at load
 * time, so static initialisers elsewhere must not read them.
 */
#include "ui/Palette.h"

using DGL_NAMESPACE::Color;

const Color kColorBgTop(18, 19, 20);
const Color kColorBgBottom(13, 14, 15);
const Color kColorPanelTop(32, 33, 36);
const Color kColorPanelBottom(25, 26, 28);
const Color kColorLine(46, 48, 52);
const Color kColorWell(11, 12, 13);
const Color kColorTextBright(232, 232, 228);
const Color kColorTextMid(142, 144, 148);
const Color kColorTextDim(84, 87, 92);
const Color kColorAccent(240, 164, 58);
const Color kColorRed(228, 86, 64);
const Color kColorGreen(120, 196, 120);
const Color kBandColors[3] = {Color(234, 118, 50), Color(240, 196, 92), Color(120, 172, 222)};
