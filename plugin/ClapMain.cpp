// The CLAP module's main translation unit: the framework's CLAP wrapper around our processor.
#include "DistrhoPluginMain.cpp"
