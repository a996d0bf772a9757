#pragma once

#include "DistrhoPlugin.hpp"
#include "dsp/FloatBuffer.h"
#include "dsp/LimiterEngine.h"

#include <atomic>
#include <cstdint>

START_NAMESPACE_DISTRHO

constexpr uint32_t kChunkFrames = 256;

class QuellorPlugin : public Plugin {
public:
    QuellorPlugin();
    ~QuellorPlugin() override;

    // The editor, when it shares our process, reads the history and the latency from here.
    LimiterEngine engine;

protected:
    const char* getLabel() const override { return "QuellorVX"; }
    const char* getDescription() const override {
        return "Three-band limiter and loudness maximizer with a true-peak ceiling";
    }
    const char* getMaker() const override { return "brenik"; }
    const char* getHomePage() const override { return "https://brenik.audio"; }
    const char* getLicense() const override { return "Proprietary"; }
    uint32_t getVersion() const override { return d_version(1, 1, 0); }
    // This framework version has no default body for the unique id; it is the setting "Quvx".
    int64_t getUniqueId() const override { return d_cconst('Q', 'u', 'v', 'x'); }

    void initAudioPort(bool input, uint32_t index, AudioPort& port) override;
    void initParameter(uint32_t index, Parameter& parameter) override;
    void initState(uint32_t index, State& state) override;
    float getParameterValue(uint32_t index) const override;
    void setParameterValue(uint32_t index, float value) override;
    String getState(const char* key) const override;
    void setState(const char* key, const char* value) override;
    void activate() override;
    void run(const float** inputs, float** outputs, uint32_t frames) override;
    void sampleRateChanged(double newSampleRate) override;

private:
    void prepareEngine(double sampleRate);
    void resetLoudnessMeters();
    // Reading kParamInL..kParamTpMax as the engine holds it, before it is held to its declared range.
    float outputReading(uint32_t index) const;

    FloatBuffer dryRingLeft;
    FloatBuffer dryRingRight;
    float dryScratchLeft[kChunkFrames] = {};
    float dryScratchRight[kChunkFrames] = {};
    int32_t dryDelay = 0;
    uint32_t dryRingSize = 1;
    uint32_t dryWriteIndex = 0;
    float mixStep = 0.0f;
    float mixCurrent = 1.0f;
    std::atomic<float> mixTarget{1.0f};
    std::atomic<float> bypassValue{0.0f};
    String presetName;
    String meterResetText;
    bool wasPlaying = false;

    // A "meter_reset" arrives on the main thread while run may be inside a meter update, so the
    // main thread only counts requests; run performs the reset before its first chunk.
    std::atomic<uint32_t> meterResetRequests{0};
    uint32_t meterResetsDone = 0;
    // False after a failed allocation: run then writes silence instead of touching buffers.
    bool ready = false;

    // Lets the processor tests make calls that hosts can make but the framework's exporter
    // filters out (a missing state value, an output index).
    friend struct QuellorPluginTestAccess;

    DISTRHO_DECLARE_NON_COPYABLE(QuellorPlugin)
};

END_NAMESPACE_DISTRHO
