// Values no host should send, and readings beyond what the processor declares.

#include "dsp/LimiterEngine.h"
#include "tests/robust/RobustSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace robust;

namespace {

std::vector<float> render(uint32_t index, float value, float amplitude) {
    auto engine = std::make_unique<LimiterEngine>();
    engine->params[index] = value;
    engine->prepare(48000.0);
    const size_t frames = 9600;
    std::vector<float> in(frames), outL(frames), outR(frames);
    for (size_t i = 0; i < frames; ++i)
        in[i] = amplitude * float(std::sin(0.05 * double(i)));
    for (size_t offset = 0; offset < frames; offset += 480)
        engine->process(in.data() + offset, in.data() + offset, outL.data() + offset, outR.data() + offset, 480);
    return outL;
}

// Far beyond their ranges these gains once overflowed into infinity and left the output without a
// number for good; they are held at the end of their range like the ceiling.
TEST(RobustHostileValues, GainsFarBeyondTheirRangesActAsTheRangeEnd) {
    const struct {
        uint32_t index;
        float value;
    } cases[] = {
        {bandParameter(2, kBandLevel), 429639.0f}, {bandParameter(0, kBandLevel), -1e6f},
        {bandParameter(1, kBandDrive), 1e5f},      {bandParameter(1, kBandDrive), -1e5f},
        {kParamInput, 3e38f},                      {kParamInput, -1e9f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << kParameterTable[c.index].symbol << " = " << c.value);
        const ParameterInfo& p = kParameterTable[c.index];
        const std::vector<float> out = render(c.index, c.value, 1.0f);
        const std::vector<float> atEnd = render(c.index, c.value > 0 ? p.max : p.min, 1.0f);
        float peak = 0.0f;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LE(peak, std::pow(10.0f, -1.0f / 20.0f)) << "inside the default ceiling";
        EXPECT_EQ(out, atEnd);
    }
}

// Deep limiting reduces by more than the 40 dB that the reduction readings declare, and a hot
// input peaks above 16; hosts get the end of the declared range.
TEST(RobustHostileValues, ReadingsStayInsideTheirDeclaredRanges) {
    Processor processor(48000.0);
    processor.exporter->activate();
    processor.exporter->setParameterValue(kParamQuellor, 100.0f);
    processor.exporter->setParameterValue(kParamInput, 24.0f);
    processor.exporter->setParameterValue(bandParameter(0, kBandDrive), 18.0f);
    std::vector<float> in(4800), outL(4800), outR(4800);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 20.0f * float(std::sin(2 * M_PI * 50.0 * double(i) / 48000.0));
    for (int pass = 0; pass < 4; ++pass)
        processor.run(in.data(), in.data(), outL.data(), outR.data(), uint32_t(in.size()));

    const LimiterEngine& engine = processor.plugin().engine;
    ASSERT_GT(engine.reductionMeter[0], 40.0f) << "the setting does not reduce deeply enough to show it";
    ASSERT_GT(engine.peakMeter[0], 16.0f);
    EXPECT_EQ(processor.exporter->getParameterValue(kFirstOutputParameter + 4), 40.0f) << "gr_lo";
    EXPECT_EQ(processor.exporter->getParameterValue(kFirstOutputParameter + 0), 16.0f) << "in_l";
    for (uint32_t k = kFirstOutputParameter; k < kBypassParameter; ++k)
        EXPECT_TRUE(readingInRange(k, processor.exporter->getParameterValue(k)))
            << kOutputParameterSymbols[k - kFirstOutputParameter];
}

} // namespace
