// The framework's plug-in base and utilities, compiled once for the processor tests.
#define DISTRHO_IS_STANDALONE 0
#include "src/DistrhoPlugin.cpp"
#include "src/DistrhoUtils.cpp"
