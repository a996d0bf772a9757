// The processor under the threads a host and the editor bring: an audio thread processing blocks of
// varying size, a thread automating parameters and the host bypass, the main thread changing the
// states, and an editor thread reading the output parameters and the level history the way the
// editor does. Built with ThreadSanitizer, this is the race check; in any build, every reading must
// stay inside its declared range.

#include "tests/robust/RobustSupport.h"

#include "dsp/HistoryRing.h"
#include "dsp/RelaxedAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace robust;

namespace {

constexpr uint32_t kEditorHistoryPoints = 604;

// Something to report from a thread that must not stop the others: the first one wins.
struct FirstFault {
    std::atomic<bool> seen{false};
    char text[256] = {};
    void note(const char* what, double value, uint64_t where) {
        bool expected = false;
        if (seen.compare_exchange_strong(expected, true))
            std::snprintf(text, sizeof text, "%s: %g (at %llu)", what, value, (unsigned long long)where);
    }
};

TEST(RobustConcurrency, HostAndEditorThreadsMeetTheProcessorSafely) {
    Processor processor(48000.0);
    processor.exporter->activate();
    DISTRHO::QuellorPlugin& plugin = processor.plugin();
    const HistoryRing& history = plugin.engine.history;

    const auto seconds = std::chrono::milliseconds(3000);
    std::atomic<bool> stop{false};
    FirstFault fault;
    std::atomic<uint64_t> blocks{0}, historyReads{0}, stateChanges{0}, parameterChanges{0};

    std::thread audio([&] {
        Random random(11);
        std::vector<float> inL(4096), inR(4096), outL(4096), outR(4096);
        double phase = 0.0;
        while (!stop.load(std::memory_order_relaxed)) {
            const uint32_t n = 1 + random.below(random.below(4) == 0 ? 4096 : 300);
            const float level = float(random.between(0.0, 1.0));
            for (uint32_t i = 0; i < n; ++i) {
                phase += 0.0713;
                inL[i] = level * float(std::sin(phase)) + 0.1f * float(random.between(-1.0, 1.0));
                inR[i] = level * float(std::cos(1.3 * phase));
            }
            processor.run(inL.data(), inR.data(), outL.data(), outR.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                // Delta mode plays what the limiters took off, which may be far above the ceiling.
                if (!std::isfinite(outL[i]) || !std::isfinite(outR[i]))
                    fault.note("output sample", std::isfinite(outL[i]) ? outR[i] : outL[i], i);
            }
            // Hosts read the outputs after each block on this thread too.
            for (uint32_t k = kFirstOutputParameter; k < kBypassParameter; ++k) {
                const float v = processor.exporter->getParameterValue(k);
                if (!readingInRange(k, v))
                    fault.note(kOutputParameterSymbols[k - kFirstOutputParameter], v, k);
            }
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    std::thread automation([&] {
        Random random(12);
        while (!stop.load(std::memory_order_relaxed)) {
            const uint32_t index = random.below(kInputParameterCount + 1);
            if (index == kInputParameterCount)
                processor.exporter->setParameterValue(kBypassParameter, float(random.below(2)));
            else
                processor.exporter->setParameterValue(index, parameterValue(random, index, false));
            parameterChanges.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::thread mainThread([&] {
        uint32_t counter = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            ++counter;
            processor.exporter->setState("meter_reset", std::to_string(counter).c_str());
            processor.exporter->setState("preset", counter % 2 ? "Loud Master" : "user:Night Master");
            stateChanges.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    std::thread editor([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            // The newest 604 records, after an acquire load of the count, as the graph draws them.
            const uint32_t count = history.writeCount.load(std::memory_order_acquire);
            const uint32_t points = std::min(count, kEditorHistoryPoints);
            for (uint32_t i = 0; i < points; ++i) {
                const uint32_t slot = (count - 1 - i) & (kHistoryLength - 1);
                const float levels[2] = {relaxedLoad(history.inputPeak[slot]), relaxedLoad(history.outputPeak[slot])};
                for (float v : levels)
                    if (!(v >= 0.0f && v <= 16.0f))
                        fault.note("history level", v, count);
                const float reductions[4] = {relaxedLoad(history.bandReduction[0][slot]),
                                             relaxedLoad(history.bandReduction[1][slot]),
                                             relaxedLoad(history.bandReduction[2][slot]),
                                             relaxedLoad(history.finalReduction[slot])};
                for (float v : reductions)
                    if (!(v >= 0.0f && v <= 120.0f))
                        fault.note("history reduction", v, count);
            }
            for (uint32_t k = kFirstOutputParameter; k < kBypassParameter; ++k) {
                const float v = processor.exporter->getParameterValue(k);
                if (!readingInRange(k, v))
                    fault.note(kOutputParameterSymbols[k - kFirstOutputParameter], v, k);
            }
            (void)relaxedLoad(plugin.engine.latency);
            historyReads.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    std::this_thread::sleep_for(seconds);
    stop.store(true);
    audio.join();
    automation.join();
    mainThread.join();
    editor.join();

    EXPECT_FALSE(fault.seen.load()) << fault.text;
    // Every thread did its share of the work, even at the pace of a ThreadSanitizer build.
    EXPECT_GT(blocks.load(), 20u);
    EXPECT_GT(parameterChanges.load(), 20u);
    EXPECT_GT(stateChanges.load(), 20u);
    EXPECT_GT(historyReads.load(), 20u);
    // Under ThreadSanitizer the audio runs about real time only, so a few dozen records at least.
    EXPECT_GT(history.writeCount.load(), 50u) << "the history ring was written";
}

} // namespace
