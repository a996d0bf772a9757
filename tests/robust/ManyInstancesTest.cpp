// Many engines started together on separate threads, as a session with many tracks loads: the
// shared true-peak table is built once, and every instance gives exactly the output of a single
// instance on the same input.

#include "dsp/LimiterEngine.h"
#include "tests/robust/RobustSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace robust;

namespace {

constexpr uint32_t kEngines = 32;

struct Take {
    std::vector<float> left, right;
};

// Loud enough to keep every limiter working: tones in each band, noise and a jump in level.
void makeInput(std::vector<float>& left, std::vector<float>& right, size_t frames) {
    Random random(5);
    left.resize(frames);
    right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 48000.0;
        const double level = i < frames / 2 ? 0.5 : 2.0;
        left[i] = float(level * (0.5 * std::sin(2 * M_PI * 60 * t) + 0.3 * std::sin(2 * M_PI * 1500 * t) +
                                 0.1 * random.between(-1, 1)));
        right[i] = float(level * (0.4 * std::sin(2 * M_PI * 90 * t) + 0.3 * std::sin(2 * M_PI * 9000 * t)));
    }
}

void render(LimiterEngine& engine, const std::vector<float>& left, const std::vector<float>& right, Take& take) {
    engine.params[kParamInput] = 6.0f;
    engine.params[bandParameter(0, kBandDrive)] = 9.0f;
    engine.params[bandParameter(2, kBandLink)] = 40.0f;
    engine.prepare(48000.0);
    take.left.assign(left.size(), 0.0f);
    take.right.assign(left.size(), 0.0f);
    // Uneven blocks, the same for everyone.
    const uint32_t sizes[] = {1, 255, 256, 37, 1024, 7, 480};
    size_t offset = 0;
    for (uint32_t b = 0; offset < left.size(); ++b) {
        const uint32_t n = uint32_t(std::min<size_t>(sizes[b % 7], left.size() - offset));
        engine.process(left.data() + offset, right.data() + offset, take.left.data() + offset,
                       take.right.data() + offset, n);
        offset += n;
    }
}

TEST(RobustManyInstances, EnginesStartedTogetherShareOneTableAndAgreeWithOne) {
    const uint32_t buildsBefore = TruePeakDetector::kernelBuildCount();
    std::vector<float> left, right;
    makeInput(left, right, 48000);

    std::vector<Take> takes(kEngines);
    std::atomic<uint32_t> waiting{kEngines};
    std::vector<std::thread> threads;
    for (uint32_t e = 0; e < kEngines; ++e) {
        threads.emplace_back([&, e] {
            // Everyone creates its engine, then all go at once.
            auto engine = std::make_unique<LimiterEngine>();
            waiting.fetch_sub(1);
            while (waiting.load() != 0)
                std::this_thread::yield();
            render(*engine, left, right, takes[e]);
        });
    }
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(TruePeakDetector::kernelBuildCount(), 1u) << "built " << buildsBefore << " times before";

    Take single;
    auto engine = std::make_unique<LimiterEngine>();
    render(*engine, left, right, single);
    float peak = 0.0f;
    for (float v : single.left)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.5f) << "the reference render is silent";
    for (uint32_t e = 0; e < kEngines; ++e) {
        EXPECT_TRUE(single.left == takes[e].left && single.right == takes[e].right) << "engine " << e << " differs";
    }
}

} // namespace
