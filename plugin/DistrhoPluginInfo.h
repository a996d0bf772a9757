#pragma once
// Framework settings that fix what hosts see of the plug-in.

#define DISTRHO_PLUGIN_BRAND "brenik"
#define DISTRHO_PLUGIN_NAME "QUELLOR VX"
#define DISTRHO_PLUGIN_URI "https://brenik.audio/plugins/quellor-vx"
#define DISTRHO_PLUGIN_CLAP_ID "audio.brenik.quellor-vx"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "limiter", "mastering", "stereo"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Dynamics|Mastering"

#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_IS_SYNTH 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_WANT_LATENCY 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 0
#define DISTRHO_PLUGIN_WANT_MIDI_OUTPUT 0
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1

// The modules have the editor (cmake/Modules.cmake defines QUELLOR_HAS_UI); the processor tests
// build the processor on its own.
#if defined(QUELLOR_HAS_UI) && QUELLOR_HAS_UI
#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_UI_USE_NANOVG 1
#define DISTRHO_UI_DEFAULT_WIDTH 960
#define DISTRHO_UI_DEFAULT_HEIGHT 820
#define DISTRHO_UI_USER_RESIZABLE 1
#define DISTRHO_UI_FILE_BROWSER 0
#else
#define DISTRHO_PLUGIN_HAS_UI 0
#endif
