#pragma once
// The editor's colours. Built once when the module loads, shared by every editor window.

#include "Color.hpp"

extern const DGL_NAMESPACE::Color kColorBgTop;
extern const DGL_NAMESPACE::Color kColorBgBottom;
extern const DGL_NAMESPACE::Color kColorPanelTop;
extern const DGL_NAMESPACE::Color kColorPanelBottom;
extern const DGL_NAMESPACE::Color kColorLine;
extern const DGL_NAMESPACE::Color kColorWell;
extern const DGL_NAMESPACE::Color kColorTextBright;
extern const DGL_NAMESPACE::Color kColorTextMid;
extern const DGL_NAMESPACE::Color kColorTextDim;
extern const DGL_NAMESPACE::Color kColorAccent;
extern const DGL_NAMESPACE::Color kColorRed;
extern const DGL_NAMESPACE::Color kColorGreen;
extern const DGL_NAMESPACE::Color kBandColors[3];
