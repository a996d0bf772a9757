#pragma once
// The Barlow faces, compiled in from the TrueType files at build time. The drawing context reads
// them in place and never frees them.

#include <cstddef>

extern const unsigned char kFontBarlowCondensedSemiBold[];
extern const size_t kFontBarlowCondensedSemiBoldSize;
extern const unsigned char kFontBarlowCondensedMedium[];
extern const size_t kFontBarlowCondensedMediumSize;
extern const unsigned char kFontBarlowMedium[];
extern const size_t kFontBarlowMediumSize;
